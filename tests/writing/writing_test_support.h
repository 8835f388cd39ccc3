// Helpers of the writing tests: the component created from the real modules (registered in process against a
// private empty registry), generated pictures and PCM, a host loop that writes a whole file, and readers of
// what was written (streams, pages and packets through libogg, ffprobe's view).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "component/ogm_file_interface.h"
#include "media_objects/media_data.h"
#include "media_objects/media_format.h"
#include "platform/com_ptr.h"
#include "platform/com_runtime.h"
#include "tests/support/component_calls.h"

// Clears the calling thread's error object.
void ClearErrorInfo();

// A new object of the media library's class `clsid`, by its interface I (null, with a test failure, when the
// class does not create one).
template <class I>
ComPtr<I> CreateObject(REFCLSID clsid) {
    ComPtr<I> object;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<I>(),
                               object.ReleaseAndGetVoidAddressOf()),
              S_OK);
    return object;
}

HRESULT Create(IOGMFile3* component, const std::string& path);
LONG StatusOf(IOGMFile3* component);

// A picture of the given size in planar 4:2:0 with a pattern that moves with `index`, stamped at
// index x frameDuration.
ComPtr<IKrellMediaData> MakePicture(LONG width, LONG height, int index, double frameDuration);
// `frames` sample frames of 16-bit PCM, a tone per channel, starting at sample `start`, behind an 18-byte
// WAVE_FORMAT_PCM header (up to two channels) or a 40-byte WAVE_FORMAT_EXTENSIBLE one; stamped and timed.
ComPtr<IKrellMediaData> MakePcm(LONG rate, LONG channels, std::int64_t start, std::int64_t frames);
// A compressed audio buffer: `header` bytes as its WAVEFORMATEX, then `payload`.
ComPtr<IKrellMediaData> MakeCompressedAudio(const std::vector<BYTE>& header, const std::vector<BYTE>& payload,
                                            double timeStamp);

// A compressed video frame holding `bytes` (none: a 0-byte repeat frame), stamped and timed.
ComPtr<IKrellMediaData> MakeCompressedFrame(const std::vector<BYTE>& bytes, bool key, double timeStamp,
                                            double duration);

// What a host writes: formats put from the offered ones, then pictures and PCM interleaved by time.
struct WriteRequest {
    bool video = false;
    LONG width = 160, height = 120;
    double frameRate = 25.0;
    int frames = 0;
    bool audio = false;
    LONG sampleRate = 44100;
    LONG channels = 2;
    std::int64_t samples = 0;
};
// Puts the tracks and formats of `request` on a closed component.
void PutFormats(IOGMFile3* component, const WriteRequest& request);
// Writes a whole file; expects S_OK of every call.
void WriteWholeFile(IOGMFile3* component, const std::string& path, const WriteRequest& request);

// One logical stream of an Ogg file as libogg takes it apart.
struct WrittenPacket {
    std::vector<unsigned char> bytes;
    std::int64_t granule = -1;  // only on packets that end a page
};
struct WrittenStream {
    std::uint32_t serial = 0;
    std::string codec;  // "theora", "vorbis" or "unknown"
    std::vector<WrittenPacket> packets;
};
std::vector<WrittenStream> ReadStreams(const std::string& path);

// ffprobe -count_frames, one key=value map per stream.
using ProbeStream = std::map<std::string, std::string>;
std::vector<ProbeStream> ProbeStreams(const std::string& path);
