// The byte layouts of codec-private blocks, shared by the component that builds them and the media library
// that takes them apart.
//
// Length-prefixed entries (Theora): each packet preceded by its size as a 16-bit big-endian number.
// Xiph lacing (Vorbis, and the extradata libavcodec's Theora decoder takes): the byte 2, the sizes of the
// first two packets as runs of 255 ending in one byte below 255, then the three packets back to back.
// First header packet (Opus, FLAC, Speex): the stream's first header packet as stored, alone: the OpusHead
// packet, the Ogg FLAC mapping packet (its STREAMINFO block inside), the 80-byte Speex header. It is all the
// decoders need; the comment and metadata packets after it tell them nothing and can be longer than a wave
// format extension may be (65535 bytes). Each packet given to those decoders is one whole stored packet.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace codec_private {

// The largest packet a 16-bit length entry can carry.
inline constexpr std::size_t kMaxEntrySize = 0xFFFF;

// Appends one length-prefixed entry. False, with nothing appended, when the packet is longer than the 16-bit
// length can say.
inline bool AppendEntry(std::span<const std::uint8_t> packet, std::vector<std::uint8_t>* block) {
    if (packet.size() > kMaxEntrySize) return false;
    block->push_back(static_cast<std::uint8_t>(packet.size() >> 8));
    block->push_back(static_cast<std::uint8_t>(packet.size() & 0xFF));
    block->insert(block->end(), packet.begin(), packet.end());
    return true;
}

// The first length-prefixed entry of `data` as a span into it; returns the bytes it takes up (2 + its size),
// or 0 when `data` does not hold a complete entry.
inline std::size_t ReadEntry(std::span<const std::uint8_t> data, std::span<const std::uint8_t>* entry) {
    if (data.size() < 2) return 0;
    const std::size_t length = (std::size_t{data[0]} << 8) | data[1];
    if (length > data.size() - 2) return 0;
    *entry = data.subspan(2, length);
    return 2 + length;
}

// The complete length-prefixed entries of `data`, in order, as spans into it; reading stops at an entry that
// does not fit (bytes after the last complete entry are ignored).
inline std::vector<std::span<const std::uint8_t>> SplitEntries(std::span<const std::uint8_t> data) {
    std::vector<std::span<const std::uint8_t>> entries;
    std::span<const std::uint8_t> entry;
    while (const std::size_t used = ReadEntry(data, &entry)) {
        entries.push_back(entry);
        data = data.subspan(used);
    }
    return entries;
}

using XiphPackets = std::array<std::span<const std::uint8_t>, 3>;

// The three packets in Xiph lacing.
inline std::vector<std::uint8_t> XiphLace(const XiphPackets& packets) {
    std::vector<std::uint8_t> laced{2};
    for (std::size_t i = 0; i < 2; ++i) {
        std::size_t size = packets[i].size();
        for (; size >= 255; size -= 255) laced.push_back(255);
        laced.push_back(static_cast<std::uint8_t>(size));
    }
    for (const std::span<const std::uint8_t>& packet : packets)
        laced.insert(laced.end(), packet.begin(), packet.end());
    return laced;
}

// Splits a Xiph-laced block into its three packets (spans into `data`; the third runs to the end). False when
// the block does not start with 2 or a size runs past its end.
inline bool SplitXiphLaced(std::span<const std::uint8_t> data, XiphPackets* packets) {
    if (data.empty() || data[0] != 2) return false;
    std::size_t pos = 1;
    std::size_t lengths[2] = {0, 0};
    for (std::size_t& length : lengths) {
        for (;;) {
            if (pos >= data.size()) return false;
            const std::uint8_t byte = data[pos++];
            length += byte;
            if (byte < 255) break;
        }
    }
    for (std::size_t i = 0; i < 2; ++i) {
        if (lengths[i] > data.size() - pos) return false;
        (*packets)[i] = data.subspan(pos, lengths[i]);
        pos += lengths[i];
    }
    (*packets)[2] = data.subspan(pos);
    return true;
}

// The Ogg FLAC mapping's first packet: 0x7F "FLAC", the mapping version (major, minor), the number of header
// packets that follow (16-bit big-endian, 0 for unknown), then the native FLAC stream start: "fLaC" and the
// STREAMINFO metadata block (a 4-byte block header, then 34 bytes: what libavcodec's FLAC decoder takes as
// extradata).
inline constexpr std::size_t kFlacNativeOffset = 9;
inline constexpr std::size_t kFlacBlockHeaderSize = 4;
inline constexpr std::size_t kFlacStreamInfoSize = 34;
inline constexpr std::size_t kFlacStreamInfoOffset = kFlacNativeOffset + 4 + kFlacBlockHeaderSize;
inline constexpr std::size_t kFlacMappingPacketSize = kFlacStreamInfoOffset + kFlacStreamInfoSize;

// The most frames a Speex packet may hold by its header (encoders write 1 to 10); the bound keeps the samples
// a packet says it holds, and a decoder's output for it, small.
inline constexpr int kSpeexMaxFramesPerPacket = 255;

// The first header packets, told by their starts: "OpusHead", 0x7F "FLAC", "Speex   ".
inline bool IsFirstHeaderPacket(std::span<const std::uint8_t> block, const char* magic, std::size_t size) {
    return block.size() >= size && std::equal(magic, magic + size, block.begin(), [](char m, std::uint8_t b) {
               return static_cast<std::uint8_t>(m) == b;
           });
}
inline bool IsOpusHeadBlock(std::span<const std::uint8_t> block) {
    return IsFirstHeaderPacket(block, "OpusHead", 8);
}
inline bool IsFlacMappingBlock(std::span<const std::uint8_t> block) {
    return IsFirstHeaderPacket(block,
                               "\x7F"
                               "FLAC",
                               5);
}
inline bool IsSpeexHeaderBlock(std::span<const std::uint8_t> block) {
    return IsFirstHeaderPacket(block, "Speex   ", 8);
}

}  // namespace codec_private
