// FLAC in Ogg: the mapping's first packet (0x7F "FLAC", the mapping version, the count of header packets,
// "fLaC" and the STREAMINFO block) and the metadata blocks that follow it one to a packet. Granules count
// samples at the stream's rate.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "ogg_codecs/comment_header.h"

struct FlacStreamInfo {
    int mappingMajor = 0, mappingMinor = 0;
    int headerPackets = 0;  // metadata packets after the first one; 0 when the writer did not say
    std::uint32_t minBlockSize = 0, maxBlockSize = 0;  // samples per frame
    std::uint32_t minFrameSize = 0, maxFrameSize = 0;  // bytes; 0 when unknown
    std::uint32_t sampleRate = 0;
    int channels = 0;                // 1-8
    int bitsPerSample = 0;           // 4-32
    std::uint64_t totalSamples = 0;  // 0 when unknown
};

// True when `packet` starts with 0x7F "FLAC".
bool IsFlacMappingPacket(std::span<const std::uint8_t> packet);

// The fields of the first packet; nothing when it is not one, its mapping major version is not 1, it does
// not hold a whole STREAMINFO block, or STREAMINFO describes no stream a decoder can read (rate 0, a block
// size below 16 or a minimum above the maximum, fewer than 4 bits per sample).
std::optional<FlacStreamInfo> ParseFlacMappingPacket(std::span<const std::uint8_t> packet);

// The metadata block types the reader tells apart.
inline constexpr int kFlacStreamInfoType = 0;
inline constexpr int kFlacVorbisCommentType = 4;
inline constexpr int kFlacPictureType = 6;

struct FlacMetadataBlock {
    int type = 0;       // 0-126
    bool last = false;  // the last metadata block before the audio
    std::span<const std::uint8_t> body;
};

// A metadata packet after the first one: its block header and body (a span into `packet`); nothing when the
// packet is an audio frame (type 127, the frame sync's first byte) or shorter than its block says.
std::optional<FlacMetadataBlock> ParseFlacMetadataPacket(std::span<const std::uint8_t> packet);

// The comments of a VORBIS_COMMENT block; nothing for a block of another type.
std::optional<CommentHeader> ParseFlacComments(const FlacMetadataBlock& block);

// An audio packet: a frame, which starts with the 14-bit sync code 0b11111111111110.
constexpr bool IsFlacAudioPacket(std::span<const std::uint8_t> packet) {
    return packet.size() >= 2 && packet[0] == 0xFF && (packet[1] & 0xFC) == 0xF8;
}

// The samples a FLAC frame holds, from its header's block size code (the 8- or 16-bit field after the coded
// frame number for codes 6 and 7); nothing for a packet that is not a whole frame header or a reserved code.
std::optional<std::uint32_t> FlacFrameSamples(std::span<const std::uint8_t> packet);
