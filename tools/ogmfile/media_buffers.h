// Media objects the tool hands to a writing component: I420 pictures and 16-bit PCM buffers, created from the
// media library through the host.
#pragma once

#include <cstdint>
#include <vector>

#include "media_objects/media_data.h"
#include "tools/ogmfile/component_host.h"
#include "tools/ogmfile/wav_file.h"

// A picture frame holding `picture` (one unpadded I420 block of `width` x `height`).
ComPtr<IKrellUncompressedVideoFrame> NewI420Frame(const ComponentHost& host, int width, int height,
                                                  const std::vector<std::uint8_t>& picture, double timeMs,
                                                  double durationMs);

// An audio buffer: the PCM WAVEFORMATEX, then `samples` (interleaved 16-bit little-endian).
ComPtr<IKrellAudioData> NewPcmBuffer(const ComponentHost& host, const PcmFormat& format,
                                     const std::vector<std::uint8_t>& samples, double timeMs);

// The WAVEFORMATEX at the start of an audio buffer (18 + cbSize bytes) and where its samples begin;
// false when the buffer is shorter than its header says.
struct AudioBufferView {
    std::vector<std::uint8_t> formatBlock;
    const std::uint8_t* samples = nullptr;
    std::size_t sampleBytes = 0;
    int channels = 0, sampleRate = 0, bitsPerSample = 0, formatTag = 0;
};
bool ViewAudioBuffer(IKrellMediaData* buffer, AudioBufferView* view);
