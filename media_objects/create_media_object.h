// Creation of a media object of the media library by class id, as the component and its reading code make
// them: in process, through the class table or the registry.
#pragma once

#include "platform/com_ptr.h"
#include "platform/com_runtime.h"

// A new object of class `clsid` answering `I`; null when the class is not installed or does not answer `I`.
template <class I>
ComPtr<I> CreateMediaObject(REFCLSID clsid) {
    ComPtr<I> object;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<I>(),
                                object.ReleaseAndGetVoidAddressOf())))
        return nullptr;
    return object;
}
