// The ranges of header values that real streams use. A header outside them describes no stream anyone
// recorded; reading it as one would size buffers, resamplers and frame times by hostile numbers, so such a
// track is not read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "media_objects/pcm_header.h"

struct StreamBounds {
    // Audio: up to 255 channels (the most a Vorbis header can name) at 1 kHz to 768 kHz, up to 64 bits per
    // sample. An OGM audio header may leave the sample size at 0 (unknown); the readers supply a stand-in.
    static constexpr std::int64_t kMaxChannels = 255;
    static constexpr std::int64_t kMinSampleRate = 1000;
    static constexpr std::int64_t kMaxSampleRate = kPcmMaxSampleRate;
    static constexpr std::int64_t kMaxBitsPerSample = 64;

    // Video: each side up to 8192 pixels, at most 4096 x 2304 pixels in all (a 4K picture; the decoders keep
    // several frames of this size), between one frame in 1000 s and 1000 frames per second.
    static constexpr std::int64_t kMaxPictureSide = 8192;
    static constexpr std::int64_t kMaxPicturePixels = std::int64_t{4096} * 2304;
    static constexpr double kMinFrameRate = 0.001;
    // Packets: the largest uncompressed picture read (32 bits a pixel) and room for a packet header; no
    // compressed frame or audio block comes near it.
    static constexpr long kMaxPacketBytes = kMaxPicturePixels * 4 + 65536;
    static constexpr double kMaxFrameRate = 1000.0;

    // Streams read in one file: far more than any recording holds (a film with dozens of audio and subtitle
    // tracks), few enough that their readers and indexes stay small. Streams past them are listed as
    // skipped.
    static constexpr std::size_t kMaxStreams = 256;

    static constexpr bool AudioInRange(std::int64_t channels, std::int64_t sampleRate) {
        return channels >= 1 && channels <= kMaxChannels && sampleRate >= kMinSampleRate &&
               sampleRate <= kMaxSampleRate;
    }
    static constexpr bool BitsPerSampleInRange(std::int64_t bits) {
        return bits >= 0 && bits <= kMaxBitsPerSample;
    }
    // A negative height is a picture whose rows are stored top down: its size is the magnitude. A side of 0
    // names no picture: no decoder can be set up for it, and the pictures a decoder would find in the
    // packets would not be of the size the track publishes.
    static constexpr bool PictureInRange(std::int64_t width, std::int64_t height) {
        if (height < 0) height = -height;
        return width >= 1 && height >= 1 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
               width * height <= kMaxPicturePixels;
    }
    // A frame rate stored as a fraction: both terms named (a 0 term is no rate at all, and nothing could
    // time the frames) and the rate within range.
    static constexpr bool FrameRateInRange(std::uint64_t numerator, std::uint64_t denominator) {
        return numerator != 0 && denominator != 0 &&
               FrameRateInRange(static_cast<double>(numerator) / static_cast<double>(denominator));
    }
    static constexpr bool FrameRateInRange(double framesPerSecond) {
        return framesPerSecond >= kMinFrameRate && framesPerSecond <= kMaxFrameRate;
    }
};
