// Codec-private data of a format object as the byte arrays its ExtraData accessors exchange with callers.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "platform/safearray.h"
#include "platform/variant.h"

// A new one-dimensional byte array with a copy of `bytes`, or null when there are none.
inline HRESULT ExtraDataToArray(const std::vector<BYTE>& bytes, SAFEARRAY** data) {
    if (!data) return E_POINTER;
    *data = nullptr;
    if (bytes.empty()) return S_OK;
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    if (!array) return E_OUTOFMEMORY;
    void* target = nullptr;
    if (HRESULT hr = SafeArrayAccessData(array, &target); FAILED(hr)) {
        SafeArrayDestroy(array);
        return hr;
    }
    std::memcpy(target, bytes.data(), bytes.size());
    SafeArrayUnaccessData(array);
    *data = array;
    return S_OK;
}

// Copies a one-dimensional byte array into `bytes`; null clears them. Anything but a byte vector is
// E_INVALIDARG, and `bytes` then stays as it was.
inline HRESULT ExtraDataFromArray(SAFEARRAY* data, std::vector<BYTE>* bytes) {
    if (!data) {
        bytes->clear();
        return S_OK;
    }
    LONG lower = 0;
    LONG upper = 0;
    if (SafeArrayGetDim(data) != 1 || data->cbElements != 1 || FAILED(SafeArrayGetLBound(data, 1, &lower)) ||
        FAILED(SafeArrayGetUBound(data, 1, &upper)))
        return E_INVALIDARG;
    // An empty array has its upper bound one below the lower.
    const std::int64_t count = static_cast<std::int64_t>(upper) - lower + 1;
    if (count < 0) return E_INVALIDARG;
    void* source = nullptr;
    HRESULT hr = SafeArrayAccessData(data, &source);
    if (FAILED(hr)) return hr;
    try {
        const BYTE* first = static_cast<const BYTE*>(source);
        bytes->assign(first, first + count);
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    }
    SafeArrayUnaccessData(data);
    return hr;
}
