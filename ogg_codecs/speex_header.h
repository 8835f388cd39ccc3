// Speex in Ogg: the 80-byte header packet, then a comment packet (the comment fields alone) and as many
// extra header packets as the header says. Granules count samples at the header's rate; each packet holds
// `framesPerPacket` frames of the mode's frame size.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "ogg_codecs/comment_header.h"

inline constexpr std::size_t kSpeexHeaderSize = 80;

struct SpeexHeader {
    std::int32_t versionId = 0;
    std::int32_t rate = 0;
    int mode = 0;  // 0 narrow band (8 kHz), 1 wide band (16 kHz), 2 ultra-wide band (32 kHz)
    std::int32_t modeBitstreamVersion = 0;
    int channels = 0;            // 1 or 2
    std::int32_t bitrate = 0;    // -1 when unknown
    std::int32_t frameSize = 0;  // samples per frame as the header states it (decoders use the mode's)
    bool vbr = false;
    int framesPerPacket = 0;         // 1 when the header says 0, as the reference decoder reads it
    std::uint32_t extraHeaders = 0;  // header packets after the comment packet

    // Samples of one frame in the mode's decoder: 160, 320 or 640.
    int ModeFrameSize() const { return 160 << mode; }
    // Where the decoded samples lie against the granule positions, when those count the encoder's input as
    // speexenc and FFmpeg's encoder write them. They leave libspeex's encoder lookahead out of the granules
    // (narrow band 40; each wider band twice the one below and its 63-sample band-split filter), so the
    // stream's first decoded sample stands that far before granule 0; and the decoder adds a delay of its
    // own (40, 80, 160), by which every decoded sample lies after the granule of the input it gives back.
    // Measured on a rising tone: the decoded samples from EncoderLookahead() + DecoderLookahead() on line
    // up with the input (speexdec, where it cuts as much, too).
    int EncoderLookahead() const { return mode == 0 ? 40 : mode == 1 ? 143 : 349; }
    int DecoderLookahead() const { return 40 << mode; }
};

// True when `packet` starts with "Speex   ".
bool IsSpeexHeader(std::span<const std::uint8_t> packet);

// The fields of a header packet; nothing when it is not one, is shorter than 80 bytes, or describes no stream
// a decoder can read: a mode other than 0-2, other than 1 or 2 channels, a rate of 0 or below, or more than
// 255 frames per packet (encoders write 1 to 10; the bound keeps the samples a packet says it holds small).
std::optional<SpeexHeader> ParseSpeexHeader(std::span<const std::uint8_t> packet);

// The comment packet: the comment fields from its first byte.
inline CommentHeader ParseSpeexComments(std::span<const std::uint8_t> packet) {
    return ParseCommentFields(packet);
}
