#include "tools/ogmfile/codec_headers.h"

#include <cstring>

namespace {

// The fields of a Theora identification header that decoding depends on: the coded frame size (bytes
// 10-13), the picture size and offset (14-21) and the pixel format (the two bits after the quality and
// key-frame shift fields, byte 41).
bool SameTheoraLayout(const HeaderPacket& a, const HeaderPacket& b) {
    if (a.size() < 42 || b.size() < 42) return false;
    if (std::memcmp(a.data(), b.data(), 7) != 0) return false;  // 0x80 "theora"
    if (std::memcmp(a.data() + 10, b.data() + 10, 12) != 0) return false;
    return ((a[41] >> 3) & 3) == ((b[41] >> 3) & 3);
}

// Channels, rate and the two block sizes of a Vorbis identification header (bytes 11, 12-15 and 28).
bool SameVorbisLayout(const HeaderPacket& a, const HeaderPacket& b) {
    if (a.size() < 30 || b.size() < 30) return false;
    return std::memcmp(a.data(), b.data(), 16) == 0 && a[28] == b[28];
}

}  // namespace

std::vector<HeaderPacket> SplitTheoraHeaders(const std::uint8_t* data, std::size_t size) {
    std::vector<HeaderPacket> packets;
    std::size_t pos = 0;
    while (data && size - pos >= 2) {
        const std::size_t length = std::size_t(data[pos]) << 8 | data[pos + 1];
        pos += 2;
        if (length > size - pos) break;
        packets.emplace_back(data + pos, data + pos + length);
        pos += length;
    }
    return packets;
}

std::vector<HeaderPacket> SplitVorbisHeaders(const std::uint8_t* data, std::size_t size) {
    if (!data || size < 1 || data[0] != 2) return {};
    std::size_t pos = 1;
    std::size_t lengths[2] = {0, 0};
    for (std::size_t& length : lengths) {
        for (;;) {
            if (pos >= size) return {};
            const std::uint8_t byte = data[pos++];
            length += byte;
            if (byte < 255) break;
        }
    }
    std::vector<HeaderPacket> packets;
    for (std::size_t length : lengths) {
        if (length > size - pos) return {};
        packets.emplace_back(data + pos, data + pos + length);
        pos += length;
    }
    packets.emplace_back(data + pos, data + size);
    return packets;
}

std::string TheoraHeadersDiffer(const std::vector<HeaderPacket>& source,
                                const std::vector<HeaderPacket>& written) {
    if (source.size() < 3 || written.size() < 3) return "the Theora headers are missing";
    if (!SameTheoraLayout(source[0], written[0]))
        return "the writer's Theora encoder describes another picture layout (only 4:2:0 can be written)";
    if (source[2] != written[2]) return "the source's Theora setup header differs from the writer's";
    return "";
}

std::string VorbisHeadersDiffer(const std::vector<HeaderPacket>& source,
                                const std::vector<HeaderPacket>& written) {
    if (source.size() < 3 || written.size() < 3) return "the Vorbis headers are missing";
    if (!SameVorbisLayout(source[0], written[0])) return "the Vorbis channels, rate or block sizes differ";
    if (source[2] != written[2])
        return "the source's Vorbis setup header differs from every encoder setting's";
    return "";
}
