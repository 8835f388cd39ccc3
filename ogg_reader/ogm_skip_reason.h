// Why a stream of a file is not read: each skipped stream carries one, shown to users beside its codec.
#pragma once

#include <cstdint>
#include <string_view>

enum class OgmSkipReason : std::uint8_t {
    KindNotRead,          // Opus, Skeleton, FLAC, ..., or a first packet that names no known kind
    SecondVideo,          // only the first video stream of a file is read
    StreamLimit,          // past the most streams read in one file
    NoFirstPage,          // the stream's beginning-of-stream page is not in the file
    NoFirstPacket,        // its beginning-of-stream page completes no packet
    HeaderCutShort,       // the identification header is shorter than its fields
    NoFrameRate,          // a video header with a 0 time unit or a 0 term in its rate
    FrameRateOutOfRange,  // a frame rate no recording uses
    NoPictureSize,        // a video header with a side of 0
    PictureOutOfRange,    // a picture or frame larger than a decoder holds, or a negative width
    VersionNotRead,       // a Theora version other than the released format
    NoChannels,           // an audio header with 0 channels
    NoSampleRate,         // an audio header with no sample rate
    AudioOutOfRange,      // channels, sample rate or sample size no recording uses
    HeaderRefused,        // a Vorbis identification header libvorbis does not take
};

inline constexpr OgmSkipReason kLastOgmSkipReason = OgmSkipReason::HeaderRefused;

// The short English text users see for `reason` ("video header names no frame rate").
std::string_view OgmSkipReasonText(OgmSkipReason reason);
