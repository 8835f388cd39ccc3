/*
 * Decodes the headers of FLAC packets in Ogg: the mapping packet with its STREAMINFO, the metadata
 * packets after it, and the block size of an audio frame. Malformed input gives nothing rather
 * than partial fields. A parsed metadata block only views its packet, so the packet's bytes must
 * outlive it, also while its comments are being read.
 */
#include "ogg_codecs/flac_header.h"

#include <cstring>

#include "media_objects/codec_private_layouts.h"
#include "ogg_codecs/byte_reading.h"

bool IsFlacMappingPacket(std::span<const std::uint8_t> packet) {
    return codec_private::IsFlacMappingBlock(packet);
}

std::optional<FlacStreamInfo> ParseFlacMappingPacket(std::span<const std::uint8_t> packet) {
    using namespace codec_private;
    // The reads at fixed offsets below have no size test of their own, so this one must come
    // before them.
    if (!IsFlacMappingPacket(packet) || packet.size() < kFlacMappingPacketSize) return std::nullopt;
    const std::uint8_t* d = packet.data();
    FlacStreamInfo info;
    info.mappingMajor = d[5];
    info.mappingMinor = d[6];
    info.headerPackets = static_cast<int>(header_bytes::Be(d + 7, 2));
    if (info.mappingMajor != 1 || std::memcmp(d + kFlacNativeOffset, "fLaC", 4) != 0) return std::nullopt;
    const std::uint8_t* block = d + kFlacNativeOffset + 4;
    const std::uint64_t blockLength = header_bytes::Be(block + 1, 3);
    // The mask drops the last-block flag, so STREAMINFO is accepted with or without metadata after
    // it.
    if ((block[0] & 0x7F) != kFlacStreamInfoType || blockLength < kFlacStreamInfoSize) return std::nullopt;
    const std::uint8_t* s = d + kFlacStreamInfoOffset;
    info.minBlockSize = static_cast<std::uint32_t>(header_bytes::Be(s, 2));
    info.maxBlockSize = static_cast<std::uint32_t>(header_bytes::Be(s + 2, 2));
    info.minFrameSize = static_cast<std::uint32_t>(header_bytes::Be(s + 4, 3));
    info.maxFrameSize = static_cast<std::uint32_t>(header_bytes::Be(s + 7, 3));
    // 20 bits of rate, 3 of channels - 1, 5 of bits per sample - 1, 36 of total samples.
    const std::uint64_t packed = header_bytes::Be(s + 10, 8);
    // The four fields fill 64 bits from the top, hence the shifts by 44, 41 and 36. For 16-bit
    // stereo the stored values are 1 and 15, and adding 1 gives 2 channels and 16 bits.
    info.sampleRate = static_cast<std::uint32_t>(packed >> 44);
    info.channels = static_cast<int>((packed >> 41) & 7) + 1;
    info.bitsPerSample = static_cast<int>((packed >> 36) & 31) + 1;
    info.totalSamples = packed & ((std::uint64_t{1} << 36) - 1);
    if (info.sampleRate == 0 || info.minBlockSize < 16 || info.maxBlockSize < info.minBlockSize ||
        info.bitsPerSample < 4)
        return std::nullopt;
    return info;
}

std::optional<FlacMetadataBlock> ParseFlacMetadataPacket(std::span<const std::uint8_t> packet) {
    if (packet.size() < codec_private::kFlacBlockHeaderSize) return std::nullopt;
    FlacMetadataBlock block;
    block.type = packet[0] & 0x7F;
    block.last = (packet[0] & 0x80) != 0;
    const std::uint64_t length = header_bytes::Be(packet.data() + 1, 3);
    // The size test above keeps this subtraction from wrapping. Bytes beyond the stated length are
    // accepted but left out of the body.
    if (block.type == 127 || length > packet.size() - codec_private::kFlacBlockHeaderSize)
        return std::nullopt;
    block.body = packet.subspan(codec_private::kFlacBlockHeaderSize, static_cast<std::size_t>(length));
    return block;
}

std::optional<CommentHeader> ParseFlacComments(const FlacMetadataBlock& block) {
    if (block.type != kFlacVorbisCommentType) return std::nullopt;
    return ParseCommentFields(block.body);
}

std::optional<std::uint32_t> FlacFrameSamples(std::span<const std::uint8_t> packet) {
    // Five bytes reach the first byte of the coded number, read below as packet[4].
    if (!IsFlacAudioPacket(packet) || packet.size() < 5) return std::nullopt;
    const int code = packet[2] >> 4;
    if (code == 0) return std::nullopt;
    if (code == 1) return 192;
    // Codes 2 to 5 double from 576, so 5 gives 4608; codes from 8 double from 256, so 12 gives
    // 4096.
    if (code <= 5) return 576u << (code - 2);
    if (code >= 8) return 256u << (code - 8);
    // The frame (or sample) number is coded as UTF-8 is, up to 7 bytes: its first byte's leading ones give
    // the length.
    const std::uint8_t lead = packet[4];
    std::size_t numberBytes = 1;
    if (lead >= 0x80) {
        // 10xxxxxx is a continuation byte and cannot start a number. A lead of 0xE2 (11100010) has
        // three leading ones, so the number takes 3 bytes.
        if ((lead & 0xC0) == 0x80 || lead == 0xFF) return std::nullopt;
        while (numberBytes < 8 && (lead & (0x80 >> numberBytes)) != 0) ++numberBytes;
    }
    const std::size_t at = 4 + numberBytes;
    const std::size_t fieldBytes = code == 6 ? 1 : 2;
    if (fieldBytes > packet.size() || at > packet.size() - fieldBytes) return std::nullopt;
    const std::uint32_t stored = code == 6 ? packet[at] : (std::uint32_t{packet[at]} << 8 | packet[at + 1]);
    // The field holds the count less one: 0x0FFF under code 7 means 4096 samples.
    return stored + 1;
}
