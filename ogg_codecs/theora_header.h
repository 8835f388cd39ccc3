// Theora: the fields of the identification header, the key-frame test of a data packet, the split of a
// granule position into frames, and the codec-private block handed to the video format.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The identification header is 42 bytes; its fields reach up to byte 41.
inline constexpr std::size_t kTheoraIdentificationSize = 42;

inline constexpr std::uint8_t kTheoraIdentificationType = 0x80;
inline constexpr std::uint8_t kTheoraCommentType = 0x81;
inline constexpr std::uint8_t kTheoraSetupType = 0x82;

// True when `packet` starts with the header type byte `type` and "theora".
bool IsTheoraHeader(std::span<const std::uint8_t> packet, std::uint8_t type);

struct TheoraIdentification {
    std::uint8_t versionMajor = 0, versionMinor = 0, versionRevision = 0;
    std::uint32_t codedWidth = 0, codedHeight = 0;      // frame size in pixels (macroblocks x 16)
    std::uint32_t pictureWidth = 0, pictureHeight = 0;  // the low 20 bits of the 24-bit fields
    std::uint32_t pictureX = 0, pictureY = 0;
    std::uint32_t frameRateNumerator = 0, frameRateDenominator = 0;  // as stored; either may be 0
    std::uint32_t aspectNumerator = 0, aspectDenominator = 0;
    int granuleShift = 0;  // 0-31
    int pixelFormat = 0;   // 0 4:2:0, 2 4:2:2, 3 4:4:4

    // The frame rate with the stand-in of 15/1 for a header whose rate has a zero part.
    std::uint32_t RateNumerator() const { return HasFrameRate() ? frameRateNumerator : 15; }
    std::uint32_t RateDenominator() const { return HasFrameRate() ? frameRateDenominator : 1; }
    bool HasFrameRate() const { return frameRateNumerator != 0 && frameRateDenominator != 0; }
    // Streams of the released format, 3.2.x. Earlier alpha versions (and any later one) are laid out
    // differently; the decoders stall or misread them.
    bool SupportedVersion() const { return versionMajor == 3 && versionMinor == 2; }
};

// The fields of an identification header; nothing when `packet` is shorter than one or not one.
std::optional<TheoraIdentification> ParseTheoraIdentification(std::span<const std::uint8_t> packet);

// A data packet (top bit clear) whose frame-type bit (the next one) is clear is an intra frame.
constexpr bool TheoraPacketIsKey(std::span<const std::uint8_t> packet) {
    return !packet.empty() && (packet[0] & 0xC0) == 0;
}

// A granule position split at the key-frame shift: the number of the key frame plus the frames since it (the
// frame count up to the end of the frame the granule marks), and whether it marks a key frame. The shift is
// taken as 0-63; a negative granule gives 0 frames.
// A Theora stream begins with three header packets (identification, comment, setup); its frames follow.
inline constexpr std::size_t kTheoraHeaderPackets = 3;

struct TheoraGranule {
    std::int64_t frames;
    bool key;
};
TheoraGranule SplitTheoraGranule(std::int64_t granule, int shift);

// The codec-private block of a Theora stream: the identification, comment and setup headers as 16-bit
// length-prefixed entries. The identification and setup headers go in whole; a comment header too long for
// the 16-bit length is replaced by an empty comment header, so the block still decodes as the stream does.
// Nothing when the identification or setup header cannot be carried (longer than 65535 bytes).
std::optional<std::vector<std::uint8_t>> BuildTheoraCodecPrivate(
    const std::array<std::vector<std::uint8_t>, 3>& headers);

// A valid Theora comment header with no vendor string and no comments.
std::vector<std::uint8_t> EmptyTheoraComment();
