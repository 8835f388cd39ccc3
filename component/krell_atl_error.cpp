#include "component/krell_atl_error.h"

#include <array>

#include "platform/com_ptr.h"
#include "platform/com_runtime.h"
#include "platform/error_info.h"

namespace {

struct NumberedError {
    int number;
    std::uint32_t hr;
    const char16_t* message;
};

// The internal numbers the component shares with the other file components of its family; most of them are
// never produced here, but all keep their codes and messages. Every number not listed is "Unexpected error.".
constexpr std::array<NumberedError, 29> kNumberedErrors{{
    {1, 0x80040301, u"Busy error."},
    {2, 0x80040302, u"Memory error."},
    {3, 0x80040303, u"File access error."},
    {4, 0x80040304, u"File format error."},
    {5, 0x80040305, u"Video format unsupported."},
    {6, 0x80040306, u"Audio format unsupported."},
    {7, 0x80040307, u"Invalid operation."},
    {8, 0x80040308, u"Invalid argument."},
    {9, 0x80040309, u"Control not installed."},
    {10, 0x8004030A, u"Index out of range."},
    {11, 0x80040401, u"QuickTime container not correct."},
    {12, 0x80040402, u"QuickTime video description not correct."},
    {13, 0x80040403, u"QuickTime audio description not correct."},
    {14, 0x80040404, u"QuickTime audio codec not installed."},
    {15, 0x80040405, u"QuickTime video codec is not installed."},
    {16, 0x80040501, u"AVI container not correct."},
    {17, 0x80040502, u"ACM audio codec is not installed."},
    {18, 0x80040503, u"ACM video codec is not installed."},
    {19, 0x80040601, u"DVD content protected data."},
    {20, 0x80040701, u"Output Driver error."},
    {21, 0x80040702, u"Input Driver error."},
    {22, 0x80040703, u"Mixer Driver error."},
    {23, 0x80040704, u"Aspi Driver error."},
    {24, 0x80040705, u"The stream is closed or unavailable."},
    {32, 0x80040602, u"DVD region mismatch"},
    {33, 0x80040902, u"BluRay region mismatch"},
    {34, 0x80040901, u"BluRay content protected data."},
    {50, 0x8004030C, u"File Format Not Indetical"},
    {60, 0x8004030E, u"File Open is cancelled"},
}};

}  // namespace

KrellError ErrorForNumber(int number) {
    if (number == kErrorNumberNone) return KrellError{S_OK, nullptr};
    for (const NumberedError& entry : kNumberedErrors)
        if (entry.number == number) return KrellError{MakeHResult(entry.hr), entry.message};
    return kErrUnexpected;
}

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
