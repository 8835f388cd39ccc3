// IDispatch (late binding) and the simplified type information the component's dispatch is served from.
#pragma once

#include "platform/unknown.h"
#include "platform/variant.h"

struct DISPPARAMS {
    VARIANTARG* rgvarg;  // arguments in reverse order: the last parameter first
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
};

struct EXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    void* pvReserved;
    HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
    SCODE scode;
};

inline constexpr WORD DISPATCH_METHOD = 0x1;
inline constexpr WORD DISPATCH_PROPERTYGET = 0x2;
inline constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
inline constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;
inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_VALUE = 0;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;
inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;

// Kinds of type described by an ITypeInfo.
enum TYPEKIND : LONG { TKIND_INTERFACE = 3, TKIND_DISPATCH = 4, TKIND_COCLASS = 5 };

// A reduced ITypeInfo: enough for a host to learn a type's identity and members by name, and for IDispatch
// implementations to delegate name lookup and invocation to a static description of an interface.
struct ITypeInfo : IUnknown {
    static constexpr IID iid{0x00020401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
    virtual HRESULT GetGuid(GUID* guid) = 0;
    virtual HRESULT GetTypeKind(TYPEKIND* kind) = 0;
    // Name and help string of the type (memberId DISPID_UNKNOWN) or of one member.
    virtual HRESULT GetDocumentation(DISPID memberId, BSTR* name, BSTR* docString) = 0;
    virtual HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, DISPID* ids) = 0;
    // Calls the member on `instance` (an interface pointer of this type).
    virtual HRESULT Invoke(void* instance, DISPID memberId, WORD flags, DISPPARAMS* params, VARIANT* result,
                           EXCEPINFO* exception, UINT* argError) = 0;
    // For a coclass: the interface marked as its default source (IID_NULL when none).
    virtual HRESULT GetDefaultSource(IID* iid) = 0;
};

struct IDispatch : IUnknown {
    static constexpr IID iid{0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
    virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
    virtual HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) = 0;
    virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) = 0;
    virtual HRESULT Invoke(DISPID memberId, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params,
                           VARIANT* result, EXCEPINFO* exception, UINT* argError) = 0;
};
inline constexpr IID IID_IDispatch = IDispatch::iid;
inline constexpr IID IID_NULL = GUID_NULL;
