// What every fuzz target of the media library and the component sets up once per process: an empty registry
// of its own (a temporary file, removed at exit) and the media library's classes in the process's class
// table.
#pragma once

#include <cstdlib>
#include <filesystem>

#include "platform/com_ptr.h"
#include "platform/com_runtime.h"

// Points KRELL_REGISTRY at a fresh temporary file and registers the media library in process; aborts when
// either fails, since no input could be run then.
void StartFuzzEnvironment();
// A folder of this process for files the targets write, removed at exit.
const std::filesystem::path& FuzzScratchDir();

// A new object of the class; aborts when it cannot be created.
template <class T>
ComPtr<T> CreateFuzzObject(REFCLSID clsid) {
    ComPtr<T> object;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<T>(),
                                object.ReleaseAndGetVoidAddressOf())) ||
        !object)
        std::abort();
    return object;
}
