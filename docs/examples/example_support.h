// What every example needs: the component's message for a failed call, and the two linked modules'
// classes entered in the process's class table for as long as a LinkedModules lives.
#pragma once

#include <component/ogm_file_interface.h>
#include <component/registration/ogm_file_module.h>
#include <media_library/media_library_module.h>
#include <platform/bstr.h>
#include <platform/com_ptr.h>
#include <platform/com_runtime.h>
#include <platform/error_info.h>

#include <cstdio>

// Prints "<call> failed: <message>" (the error object the failing member left on this thread, else the
// code) and returns 1, the examples' exit status for a failure.
inline int Fail(const char* call, HRESULT hr) {
    ComPtr<IErrorInfo> info;
    BStr message;
    if (GetErrorInfo(0, info.ReleaseAndGetAddressOf()) == S_OK && info &&
        SUCCEEDED(info->GetDescription(message.ReleaseAndGetAddressOf())) && message.Length() > 0)
        std::fprintf(stderr, "%s failed: %s\n", call, message.Utf8().c_str());
    else
        std::fprintf(stderr, "%s failed: 0x%08X\n", call, static_cast<unsigned>(hr));
    return 1;
}

class LinkedModules {
  public:
    LinkedModules() {
        hr_ = KrellMediaRegisterInProcess();
        if (SUCCEEDED(hr_)) hr_ = KrellOGMFile3RegisterInProcess();
    }
    ~LinkedModules() {
        KrellOGMFile3RevokeInProcess();
        KrellMediaRevokeInProcess();
    }
    LinkedModules(const LinkedModules&) = delete;
    LinkedModules& operator=(const LinkedModules&) = delete;
    HRESULT Result() const { return hr_; }

  private:
    HRESULT hr_;
};

// A new component object, or null after printing why.
inline ComPtr<IOGMFile3> NewComponent(REFCLSID clsid = CLSID_OGMFile3) {
    ComPtr<IOGMFile3> file;
    if (HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IOGMFile3::iid,
                                      file.ReleaseAndGetVoidAddressOf());
        FAILED(hr))
        Fail("CoCreateInstance", hr);
    return file;
}
