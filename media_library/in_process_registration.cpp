/*
 * Registers a class factory for each entry of the class table with COM and keeps the returned
 * cookies, under one mutex, so that a later revoke or a failure half way can withdraw them.
 */
#include <mutex>
#include <new>
#include <vector>

#include "media_library/class_table.h"
#include "media_library/media_library_module.h"
#include "platform/com_ptr.h"

namespace {

std::mutex registrationMutex;
bool registered = false;
std::vector<DWORD> cookies;  // one per registered class

// The caller must hold registrationMutex; locking it again here would deadlock.
void RevokeAllLocked() {
    for (DWORD cookie : cookies) CoRevokeClassObject(cookie);
    cookies.clear();
    registered = false;
}

}  // namespace

HRESULT KrellMediaRegisterInProcess() {
    std::lock_guard<std::mutex> lock(registrationMutex);
    if (registered) return S_OK;
    try {
        // Reserving first means push_back cannot throw after a class has been registered, which
        // would lose the cookie needed to revoke it.
        cookies.reserve(MediaClasses().size());
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    for (const MediaClass& entry : MediaClasses()) {
        ComPtr<IUnknown> factory(new (std::nothrow) FunctionClassFactory(entry.create, MediaModuleLocks()));
        HRESULT hr = factory ? S_OK : E_OUTOFMEMORY;
        DWORD cookie = 0;
        if (SUCCEEDED(hr))
            hr = CoRegisterClassObject(entry.clsid, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                       &cookie);
        if (FAILED(hr)) {
            RevokeAllLocked();
            return hr;
        }
        cookies.push_back(cookie);
    }
    registered = true;
    return S_OK;
}

void KrellMediaRevokeInProcess() {
    std::lock_guard<std::mutex> lock(registrationMutex);
    RevokeAllLocked();
}
