// Spies in front of media library classes. A test program registers a spying class factory for a class in
// the process's class table; the component then gets, wherever it creates that class, a spy that records
// what the test wants to see and passes every call on to the real object. The real object comes from the
// media library's own class object, reached through its module's entry point (the class table would give
// back the spy).
#pragma once

#include <utility>

#include "platform/class_factory.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/com_runtime.h"

ComPtr<IClassFactory> MediaLibraryClassObject(REFCLSID clsid);

// Creates the real `Interface` object through the library's class object and hands out a `Spy` (a
// ComObject constructed from a ComPtr<Interface>) around it.
template <class Interface, class Spy>
class SpyingClassFactory final : public ComObject<IClassFactory> {
  public:
    explicit SpyingClassFactory(ComPtr<IClassFactory> real) : real_(std::move(real)) {}
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        ComPtr<Interface> real;
        HRESULT hr = real_->CreateInstance(nullptr, Interface::iid, real.ReleaseAndGetVoidAddressOf());
        if (FAILED(hr)) return hr;
        return CreateComObject<Spy>(riid, object, std::move(real));
    }
    HRESULT LockServer(BOOL lock) override { return real_->LockServer(lock); }

  private:
    ComPtr<IClassFactory> real_;
};

// Registers a SpyingClassFactory for `clsid` in the class table; `*cookie` revokes it.
template <class Interface, class Spy>
HRESULT RegisterMediaClassSpy(REFCLSID clsid, DWORD* cookie) {
    ComPtr<IClassFactory> real = MediaLibraryClassObject(clsid);
    if (!real) return E_FAIL;
    ComPtr<IClassFactory> spy;
    HRESULT hr = CreateComObject<SpyingClassFactory<Interface, Spy>>(
        IClassFactory::iid, spy.ReleaseAndGetVoidAddressOf(), std::move(real));
    if (FAILED(hr)) return hr;
    return CoRegisterClassObject(clsid, spy.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, cookie);
}
