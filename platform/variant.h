// VARIANT: the tagged value of OLE Automation, with the types the component's interface uses.
#pragma once

#include "platform/com_types.h"

struct IUnknown;
struct IDispatch;
struct SAFEARRAY;

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_VOID = 24,
    VT_HRESULT = 25,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONGLONG llVal;
        ULONGLONG ullVal;
        LONG lVal;
        ULONG ulVal;
        SHORT iVal;
        USHORT uiVal;
        BYTE bVal;
        signed char cVal;
        float fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        BYTE* pbVal;
        SHORT* piVal;
        LONG* plVal;
        float* pfltVal;
        double* pdblVal;
        VARIANT_BOOL* pboolVal;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        SAFEARRAY** pparray;
        VARIANT* pvarVal;
        void* byref;
    };
};
using VARIANTARG = VARIANT;

void VariantInit(VARIANT* v);
// Frees what the variant owns (BSTR, interface reference, array) and sets it to VT_EMPTY. By-reference values
// are not owned and are left alone. A locked array is not freed: DISP_E_ARRAYISLOCKED, the variant unchanged.
HRESULT VariantClear(VARIANT* v);
// Deep copy: a new BSTR, an AddRef on interfaces, a copy of an array. `dest` is cleared first.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* source);
// Coerces between the numeric types, VT_BOOL, VT_BSTR and the interface types, dereferencing VT_BYREF
// sources. Fails with DISP_E_TYPEMISMATCH or DISP_E_OVERFLOW (out of the target's range, NaN included),
// leaving `dest` alone; `dest` may be `source`. Reals become integers rounding halves to even. Text is read
// as a decimal number with optional blanks, sign, fraction and exponent ("True"/"False" also for VT_BOOL) and
// written as decimal digits, reals with 15 (VT_R8) or 7 (VT_R4) significant digits and an upper-case
// exponent; VT_BOOL counts as -1 / 0 (all bits set for unsigned targets). VT_EMPTY reads as 0 or "".
// Interfaces convert only to interfaces (QueryInterface for IDispatch or IUnknown). `flags` is unused.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* source, USHORT flags, VARTYPE vt);

// Owns one VARIANT and clears it on destruction.
class Variant {
  public:
    Variant() { VariantInit(&v_); }
    Variant(const Variant& o) {
        VariantInit(&v_);
        VariantCopy(&v_, &o.v_);
    }
    Variant& operator=(const Variant& o) {
        if (this != &o) VariantCopy(&v_, &o.v_);
        return *this;
    }
    ~Variant() { VariantClear(&v_); }
    const VARIANT* Get() const { return &v_; }
    VARIANT* Get() { return &v_; }

  private:
    VARIANT v_;
};
