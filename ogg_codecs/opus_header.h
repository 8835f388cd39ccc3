// Opus in Ogg: the identification header (OpusHead) and the comment header (OpusTags). Granules count
// 48 kHz samples whatever the input rate; the first `preSkip` decoded samples are not part of the audio.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ogg_codecs/comment_header.h"

// The most channels the channel mapping families read here describe (family 1: up to 7.1).
inline constexpr int kOpusMaxChannels = 8;

struct OpusHead {
    std::uint8_t version = 0;
    int channels = 0;
    std::uint32_t preSkip = 0;          // 48 kHz samples decoded at the start that are not played
    std::uint32_t inputRate = 0;        // the rate the encoder was fed (0: unknown); output is 48 kHz
    std::int16_t outputGain = 0;        // Q7.8 dB; the media library's decoder applies it, as opusdec does
    int mappingFamily = 0;              // 0 (mono or stereo, one stream) or 1 (Vorbis channel order)
    int streamCount = 0;                // Opus streams in each packet
    int coupledCount = 0;               // of them, the stereo ones (they come first)
    std::vector<std::uint8_t> mapping;  // decoded channel (stream channel index, 255 silence) per output one
};

// True when `packet` starts with "OpusHead".
bool IsOpusHead(std::span<const std::uint8_t> packet);
// True when `packet` starts with "OpusTags".
bool IsOpusTags(std::span<const std::uint8_t> packet);

// The fields of an OpusHead packet; nothing when it is not one or describes a stream no decoder can lay
// out: a version of another major number (16 and up), no channels, family 0 with more than 2 channels, family
// 1 with more than 8, another family, no streams, more coupled streams than streams, or a mapping that names
// a stream channel that does not exist or is cut short.
std::optional<OpusHead> ParseOpusHead(std::span<const std::uint8_t> packet);

// The vendor and entries of an OpusTags packet; nothing when it does not start with "OpusTags".
std::optional<CommentHeader> ParseOpusTags(std::span<const std::uint8_t> packet);

// The 48 kHz samples an Opus packet decodes to (its TOC byte and frame count); 0 for a packet too short or
// malformed, or one that would run past 120 ms.
int OpusPacketSamples(std::span<const std::uint8_t> packet);
