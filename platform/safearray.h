// One-dimensional SAFEARRAY of bytes (VT_UI1), the only kind the component and its media objects exchange.
// Other element types and more than one dimension are refused (null or E_INVALIDARG).
#pragma once

#include "platform/com_types.h"

struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};

struct SAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    void* pvData;
    SAFEARRAYBOUND rgsabound[1];
};

// Null for an element type other than VT_UI1, a dimension count other than 1, an upper bound beyond LONG, or
// no memory. Elements start zeroed; the data pointer is valid even for no elements.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, SAFEARRAYBOUND* bounds);
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements);
// Changes the element count (and lower bound); kept elements stay, new ones are zero. Fails while locked.
HRESULT SafeArrayRedim(SAFEARRAY* array, SAFEARRAYBOUND* bound);
HRESULT SafeArrayLock(SAFEARRAY* array);
HRESULT SafeArrayUnlock(SAFEARRAY* array);
// Locks the array and gives its data pointer.
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
// Fails with DISP_E_ARRAYISLOCKED while locked. A null array is S_OK.
HRESULT SafeArrayDestroy(SAFEARRAY* array);
HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound);
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound);
UINT SafeArrayGetDim(SAFEARRAY* array);
// A new array with the same bounds and bytes.
HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy);
