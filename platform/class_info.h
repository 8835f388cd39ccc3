// IProvideClassInfo and IProvideClassInfo2: an object describes its class and default outgoing interface.
#pragma once

#include "platform/dispatch.h"

struct IProvideClassInfo : IUnknown {
    static constexpr IID iid{0xB196B283, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
    virtual HRESULT GetClassInfo(ITypeInfo** info) = 0;
};

inline constexpr DWORD GUIDKIND_DEFAULT_SOURCE_DISP_IID = 1;

struct IProvideClassInfo2 : IProvideClassInfo {
    static constexpr IID iid{0xA6BC3AC0, 0xDBAA, 0x11CE, {0x9D, 0xE3, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};
    virtual HRESULT GetGUID(DWORD guidKind, GUID* guid) = 0;
};
