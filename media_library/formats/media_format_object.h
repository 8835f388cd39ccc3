// The part every format object of the library shares: IKrellMediaFormat over a copyable set of properties.
//
// Derived (the concrete class, default-constructible) lists its interfaces; the first must derive from
// IKrellMediaFormat. Props holds every property of the format; CreateDuplicate copies it whole into a new
// object of the same class, so the copy shares nothing with the original.
#pragma once

#include <new>
#include <type_traits>

#include "media_library/class_table.h"
#include "media_objects/media_format.h"

template <class Derived, class Props, class... Interfaces>
class MediaFormatObject : public ComObject<Interfaces...> {
    using Base = ComObject<Interfaces...>;
    using First = typename Base::FirstInterface;
    static_assert(std::is_base_of_v<IKrellMediaFormat, First>);

  public:
    HRESULT CreateDuplicate(IKrellMediaFormat** copy) override {
        if (!copy) return E_POINTER;
        *copy = nullptr;
        Derived* created = new (std::nothrow) Derived();
        if (!created) return E_OUTOFMEMORY;
        created->AddRef();
        try {
            created->props_ = props_;
        } catch (const std::bad_alloc&) {
            created->Release();
            return E_OUTOFMEMORY;
        }
        *copy = created->MediaFormat();
        return S_OK;
    }

  protected:
    void* FindInterface(REFIID riid) override {
        if (riid == IKrellMediaFormat::iid) return MediaFormat();
        return Base::FindInterface(riid);
    }

    IKrellMediaFormat* MediaFormat() { return static_cast<IKrellMediaFormat*>(static_cast<First*>(this)); }

    Props props_{};

  private:
    MediaModuleLock moduleLock_;
};
