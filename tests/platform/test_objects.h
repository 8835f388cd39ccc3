// Small COM objects the platform tests create, count references on and register.
#pragma once

#include <atomic>

#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/dispatch.h"

// The interface of the test objects: each answers a number that tells where it was made.
struct ITestValue : IUnknown {
    static constexpr IID iid{0x6D1F0A21, 0x3B4C, 0x4E5D, {0x8F, 0x60, 0x71, 0x82, 0x93, 0xA4, 0xB5, 0xC6}};
    virtual int Value() = 0;
};

// The class the test module serves through DllGetClassObject (its objects answer 42).
inline constexpr CLSID kModuleClass{
    0x6D1F0A22, 0x3B4C, 0x4E5D, {0x8F, 0x60, 0x71, 0x82, 0x93, 0xA4, 0xB5, 0xC7}};
inline constexpr int kModuleValue = 42;

// A plain object whose reference count the test can read.
class Probe : public ComObject<ITestValue> {
  public:
    explicit Probe(int value = 0) : value_(value) {}
    int Value() override { return value_; }
    // The current count, read without changing it.
    ULONG Count() {
        AddRef();
        return Release();
    }

  private:
    int value_;
};

// A probe that also answers IDispatch (every member of which is not implemented).
class DispatchProbe : public ComObject<ITestValue, IDispatch> {
  public:
    int Value() override { return 0; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
    ULONG Count() {
        AddRef();
        return Release();
    }
};

// Makes a T holding the first reference.
template <class T, class... Args>
ComPtr<T> MakeProbe(Args&&... args) {
    return ComPtr<T>(new T(std::forward<Args>(args)...));
}
