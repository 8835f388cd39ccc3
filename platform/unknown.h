// IUnknown, the root of every interface, and the interface-identifier trait used by ComPtr.
#pragma once

#include "platform/com_types.h"

// Every interface declares its identifier as `static constexpr IID iid`; IidOf<T>() reads it.
template <class T>
constexpr const IID& IidOf() {
    return T::iid;
}

struct IUnknown {
    static constexpr IID iid{0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
    virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

  protected:
    ~IUnknown() = default;
};
inline constexpr IID IID_IUnknown = IUnknown::iid;
