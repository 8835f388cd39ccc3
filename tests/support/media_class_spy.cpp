/*
 * Finds the module that holds KrellMediaRegisterInProcess and asks its DllGetClassObject for the
 * factory, giving null if a step fails.
 */
#include "tests/support/media_class_spy.h"

#include <dlfcn.h>

#include "media_library/media_library_module.h"

ComPtr<IClassFactory> MediaLibraryClassObject(REFCLSID clsid) {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<const void*>(&KrellMediaRegisterInProcess), &info) || !info.dli_fname)
        return nullptr;
    // RTLD_NOLOAD yields a handle only if the module is already loaded, so no second copy appears.
    void* module = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    if (!module) return nullptr;
    auto entry = reinterpret_cast<DllGetClassObjectFn>(dlsym(module, "DllGetClassObject"));
    ComPtr<IClassFactory> factory;
    if (entry) entry(clsid, IClassFactory::iid, factory.ReleaseAndGetVoidAddressOf());
    dlclose(module);  // the library stays loaded: the program links it
    return factory;
}
