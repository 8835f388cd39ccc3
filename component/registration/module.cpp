// The module's entry points: the class object, the unload check and registration.
#include <mutex>

#include "component/ogm_file_interface.h"
#include "component/registration/class_factory.h"
#include "component/registration/ogm_file_module.h"
#include "component/registration/registry_scripts.h"
#include "platform/com_ptr.h"
#include "platform/module_path.h"

#define KRELL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex inProcessMutex;
DWORD inProcessCookie = 0;

std::string ThisModulePath() {
    // The function's own address serves as a point inside this module, so the path found is that
    // of the library holding this code, not of the host program.
    return ModulePathOf(reinterpret_cast<const void*>(&ThisModulePath));
}

}  // namespace

KRELL_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (clsid != CLSID_OGMFile3) return CLASS_E_CLASSNOTAVAILABLE;
    return CreateOGMFile3ClassFactory(riid, object);
}

KRELL_EXPORT HRESULT DllCanUnloadNow() {
    return OGMFile3ModuleLocks().Count() == 0 ? S_OK : S_FALSE;
}

KRELL_EXPORT HRESULT DllRegisterServer() {
    return RegisterOGMFile3Module(ThisModulePath());
}

KRELL_EXPORT HRESULT DllUnregisterServer() {
    return UnregisterOGMFile3Module();
}

HRESULT KrellOGMFile3RegisterInProcess() {
    std::lock_guard lock(inProcessMutex);
    // A nonzero cookie means the class is registered. A failed factory creation leaves it at 0, so
    // a later call tries again.
    if (inProcessCookie != 0) return S_OK;
    ComPtr<IClassFactory> factory;
    HRESULT hr = CreateOGMFile3ClassFactory(IClassFactory::iid, factory.ReleaseAndGetVoidAddressOf());
    if (FAILED(hr)) return hr;
    // The class table keeps its own reference to the factory, which holds a module lock;
    // DllCanUnloadNow therefore gives S_FALSE until the class is revoked.
    return CoRegisterClassObject(CLSID_OGMFile3, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                 &inProcessCookie);
}

void KrellOGMFile3RevokeInProcess() {
    std::lock_guard lock(inProcessMutex);
    if (inProcessCookie == 0) return;
    CoRevokeClassObject(inProcessCookie);
    // Cleared so that a second revoke does nothing and a later registration starts anew.
    inProcessCookie = 0;
}
