// The accessor pattern of the library's properties. A getter gives E_POINTER for a null out pointer, else the
// value and S_OK; a setter that accepts every value stores it and gives S_OK.
#pragma once

#include "platform/com_types.h"

template <class T>
HRESULT CopyOut(const T& value, T* out) {
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
}

template <class T>
HRESULT StoreValue(T& property, const T& value) {
    property = value;
    return S_OK;
}
