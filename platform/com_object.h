// Building blocks for classes that implement interfaces: reference counting, QueryInterface over the listed
// interfaces, and a class factory.
#pragma once

#include <atomic>
#include <new>
#include <tuple>
#include <utility>

#include "platform/class_factory.h"
#include "platform/com_runtime.h"

// Finds `riid` among the interfaces `Is` of `self` (by static_cast); null when none matches.
template <class... Is, class T>
void* FindInterfaceIn(T* self, REFIID riid) {
    void* found = nullptr;
    ((found == nullptr && riid == IidOf<Is>() ? (found = static_cast<Is*>(self), 0) : 0), ...);
    return found;
}

// Implements IUnknown for a class deriving from `Interfaces...`. The object starts with a count of 0;
// creators take the first reference (CreateComObject does). QueryInterface answers IUnknown (through the
// first interface) and every listed interface; a class that answers more (base interfaces of the listed ones,
// or interfaces of members) overrides FindInterface and falls back to this one.
template <class... Interfaces>
class ComObject : public Interfaces... {
  public:
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = FindInterface(riid);
        if (!*object) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override {
        ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

  protected:
    ComObject() = default;
    virtual ~ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    using FirstInterface = std::tuple_element_t<0, std::tuple<Interfaces...>>;
    virtual void* FindInterface(REFIID riid) {
        if (riid == IID_IUnknown) return static_cast<IUnknown*>(static_cast<FirstInterface*>(this));
        return FindInterfaceIn<Interfaces...>(this, riid);
    }

  private:
    std::atomic<ULONG> references_{0};
};

// Creates a T (constructed from `args`) and queries it for `riid`; the object is destroyed when it does not
// answer. E_OUTOFMEMORY when it cannot be allocated.
template <class T, class... Args>
HRESULT CreateComObject(REFIID riid, void** object, Args&&... args) {
    if (!object) return E_POINTER;
    *object = nullptr;
    T* created = new (std::nothrow) T(std::forward<Args>(args)...);
    if (!created) return E_OUTOFMEMORY;
    created->AddRef();
    HRESULT hr = created->QueryInterface(riid, object);
    created->Release();
    return hr;
}

// A class factory for classes that cannot be aggregated, creating through `create(riid, object)`.
// Each factory holds a module lock while LockServer(TRUE) locks are outstanding, counted in `module`.
class FunctionClassFactory final : public ComObject<IClassFactory> {
  public:
    using CreateFn = HRESULT (*)(REFIID riid, void** object);
    FunctionClassFactory(CreateFn create, ModuleLockCount& module) : create_(create), module_(module) {
        module_.Lock();
    }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        return create_(riid, object);
    }
    HRESULT LockServer(BOOL lock) override {
        if (lock)
            module_.Lock();
        else
            module_.Unlock();
        return S_OK;
    }

  private:
    ~FunctionClassFactory() override { module_.Unlock(); }
    CreateFn create_;
    ModuleLockCount& module_;
};
