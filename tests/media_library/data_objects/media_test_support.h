// Creating the library's objects in tests: the classes are registered in process once, and the registry the
// process would otherwise consult is an empty temporary file.
#pragma once

#include <gtest/gtest.h>

#include "platform/com_ptr.h"
#include "platform/com_runtime.h"

// Creates an object of one of the library's classes through CoCreateInstance (the test environment has
// registered them in process).
template <class T>
ComPtr<T> CreateMedia(REFCLSID clsid) {
    ComPtr<T> object;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<T>(),
                                  object.ReleaseAndGetVoidAddressOf());
    EXPECT_EQ(hr, S_OK);
    return object;
}
