// One-dimensional byte arrays. The descriptor and the data are separate blocks so that Redim can move the
// data while the descriptor pointer handed to callers stays the same.
#include "platform/safearray.h"

#include <cstdlib>
#include <limits>
#include <new>

#include "platform/variant.h"

namespace {

// Marks descriptors made here; SafeArrayDestroy frees only what carries it.
constexpr USHORT kFeatureOwnsData = 0x0010;

// The upper bound (lower bound + count - 1) must be representable as a LONG, or the bound getters could not
// describe the array.
bool BoundFits(const SAFEARRAYBOUND& bound) {
    if (bound.cElements == 0) return true;
    std::int64_t upper = static_cast<std::int64_t>(bound.lLbound) + bound.cElements - 1;
    return upper <= std::numeric_limits<LONG>::max();
}

// At least one byte, so that the data pointer of an empty array is still a valid pointer.
void* AllocateZeroed(ULONG elements) {
    return std::calloc(elements ? elements : 1, 1);
}

}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, SAFEARRAYBOUND* bounds) {
    if (vt != VT_UI1 || dims != 1 || !bounds || !BoundFits(*bounds)) return nullptr;
    auto* array = new (std::nothrow) SAFEARRAY{};
    if (!array) return nullptr;
    array->pvData = AllocateZeroed(bounds->cElements);
    if (!array->pvData) {
        delete array;
        return nullptr;
    }
    array->cDims = 1;
    array->fFeatures = kFeatureOwnsData;
    array->cbElements = 1;
    array->cLocks = 0;
    array->rgsabound[0] = *bounds;
    return array;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements) {
    SAFEARRAYBOUND bound{elements, lowerBound};
    return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayRedim(SAFEARRAY* array, SAFEARRAYBOUND* bound) {
    if (!array || !bound || !BoundFits(*bound)) return E_INVALIDARG;
    if (array->cLocks > 0) return DISP_E_ARRAYISLOCKED;
    ULONG oldCount = array->rgsabound[0].cElements;
    ULONG newCount = bound->cElements;
    if (newCount != oldCount) {
        void* data = std::realloc(array->pvData, newCount ? newCount : 1);
        if (!data) return E_OUTOFMEMORY;
        if (newCount > oldCount) std::memset(static_cast<BYTE*>(data) + oldCount, 0, newCount - oldCount);
        array->pvData = data;
    }
    array->rgsabound[0] = *bound;
    return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* array) {
    if (!array) return E_INVALIDARG;
    if (array->cLocks == std::numeric_limits<ULONG>::max()) return E_UNEXPECTED;
    ++array->cLocks;
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* array) {
    if (!array) return E_INVALIDARG;
    if (array->cLocks == 0) return E_UNEXPECTED;
    --array->cLocks;
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
    if (!array || !data) return E_INVALIDARG;
    HRESULT hr = SafeArrayLock(array);
    if (FAILED(hr)) return hr;
    *data = array->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) {
    return SafeArrayUnlock(array);
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
    if (!array) return S_OK;
    if (array->cLocks > 0) return DISP_E_ARRAYISLOCKED;
    if (!(array->fFeatures & kFeatureOwnsData)) return E_INVALIDARG;
    std::free(array->pvData);
    delete array;
    return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound) {
    if (!array || !bound) return E_INVALIDARG;
    if (dim != 1) return DISP_E_BADINDEX;
    *bound = array->rgsabound[0].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound) {
    if (!array || !bound) return E_INVALIDARG;
    if (dim != 1) return DISP_E_BADINDEX;
    // An empty array answers lower bound - 1, which may be below LONG's range only for a lower bound of
    // LONG_MIN.
    std::int64_t upper =
        static_cast<std::int64_t>(array->rgsabound[0].lLbound) + array->rgsabound[0].cElements - 1;
    if (upper < std::numeric_limits<LONG>::min()) return DISP_E_OVERFLOW;
    *bound = static_cast<LONG>(upper);
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* array) {
    return array ? array->cDims : 0;
}

HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy) {
    if (!copy) return E_INVALIDARG;
    *copy = nullptr;
    if (!array) return S_OK;
    SAFEARRAY* made = SafeArrayCreate(VT_UI1, 1, array->rgsabound);
    if (!made) return E_OUTOFMEMORY;
    if (array->rgsabound[0].cElements)
        std::memcpy(made->pvData, array->pvData, array->rgsabound[0].cElements);
    *copy = made;
    return S_OK;
}
