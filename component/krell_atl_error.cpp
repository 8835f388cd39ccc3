#include "component/krell_atl_error.h"

#include <cstring>
#include <string>

#include "platform/bstr.h"
#include "platform/com_ptr.h"
#include "platform/com_runtime.h"
#include "platform/error_info.h"

HRESULT CKrellATLError::ReportError(const char16_t* message, HRESULT hr) const {
    if (hr == S_OK) hr = DISP_E_EXCEPTION;
    ComPtr<ICreateErrorInfo> create;
    if (FAILED(CreateErrorInfo(create.ReleaseAndGetAddressOf())) || !create) return hr;
    create->SetGUID(iid_);
    // The source is looked up on every report so that it always names the class as it is registered now.
    LPOLESTR progId = nullptr;
    if (SUCCEEDED(ProgIDFromCLSID(clsid_, &progId)) && progId) {
        create->SetSource(progId);
        CoTaskMemFree(progId);
    }
    create->SetDescription(const_cast<LPOLESTR>(message));
    if (ComPtr<IErrorInfo> info = create.As<IErrorInfo>()) SetErrorInfo(0, info.Get());
    return hr;
}

HRESULT CKrellATLError::ReportErrorNumber(int number) const {
    KrellError error = ErrorForNumber(number);
    if (error.hr == S_OK) return S_OK;
    return ReportError(error);
}

HRESULT CKrellATLError::ReportError(const KrellError& error, int systemError) const {
    if (systemError == 0) return ReportError(error);
    char reason[256];
    // The GNU strerror_r gives its text, which may or may not be the buffer.
    const std::string text = strerror_r(systemError, reason, sizeof reason);
    const std::u16string description = std::u16string(error.message) + u" (" + Utf16FromUtf8(text) + u")";
    return ReportError(description.c_str(), error.hr);
}
