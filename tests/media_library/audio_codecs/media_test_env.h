// Test helpers for the codec and overlay objects: the library's classes registered in process (with an empty
// temporary registry), object creation, a scratch folder, running the peer tools, and audio buffers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "media_objects/media_data.h"
#include "platform/com_ptr.h"
#include "platform/com_runtime.h"

template <class T>
ComPtr<T> CreateMedia(REFCLSID clsid) {
    ComPtr<T> object;
    const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<T>(),
                                        object.ReleaseAndGetVoidAddressOf());
    EXPECT_EQ(hr, S_OK);
    return object;
}

// A folder of this test process, removed at its end.
const std::filesystem::path& ScratchDir();

// Runs a shell command; true when it exits 0.
bool Run(const std::string& command);
std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);
std::vector<int16_t> ReadS16(const std::filesystem::path& path);

// An audio buffer object (CLSID_KrellAudioData) holding `header` then `payload`.
ComPtr<IKrellMediaData> MakeAudioBuffer(const std::vector<uint8_t>& header, const uint8_t* payload,
                                        size_t size);

// The bytes of a media object, up to its data size.
std::vector<uint8_t> BufferBytes(IKrellMediaData* data);
