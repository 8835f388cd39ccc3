/*
 * Cuts codec-private blocks into header packets and judges whether packets coded for one set of
 * headers can be decoded with another. The split functions copy the bytes, so their results
 * outlive the block passed in. The comparisons expect packets in codec order: identification,
 * comment, setup. They check the layout fields of the first and every byte of the third, and
 * ignore the second, since comments have no effect on decoding.
 */
#include "tools/ogmfile/codec_headers.h"

#include <cstring>
#include <optional>
#include <span>

#include "media_objects/codec_private_layouts.h"
#include "ogg_codecs/theora_header.h"

namespace {

// The fields of a Theora identification header that decoding depends on: the coded frame size, the picture
// size and offset and the pixel format.
bool SameTheoraLayout(const HeaderPacket& a, const HeaderPacket& b) {
    const std::optional<TheoraIdentification> x = ParseTheoraIdentification(a),
                                              y = ParseTheoraIdentification(b);
    // A header that cannot be parsed counts as different, even from an identical one.
    if (!x || !y) return false;
    return x->codedWidth == y->codedWidth && x->codedHeight == y->codedHeight &&
           x->pictureWidth == y->pictureWidth && x->pictureHeight == y->pictureHeight &&
           x->pictureX == y->pictureX && x->pictureY == y->pictureY && x->pixelFormat == y->pixelFormat;
}

// Channels, rate and the two block sizes of a Vorbis identification header (bytes 11, 12-15 and 28).
bool SameVorbisLayout(const HeaderPacket& a, const HeaderPacket& b) {
    if (a.size() < 30 || b.size() < 30) return false;
    // The first 16 bytes cover packet type, name, version, channels and rate. The bitrate fields
    // in bytes 16-27 may differ without harm to decoding. Byte 28 packs both block sizes as powers
    // of two: 0xB8 means 256 and 2048.
    return std::memcmp(a.data(), b.data(), 16) == 0 && a[28] == b[28];
}

}  // namespace

std::vector<HeaderPacket> SplitTheoraCodecPrivate(const std::uint8_t* data, std::size_t size) {
    std::vector<HeaderPacket> packets;
    if (!data) return packets;
    for (const std::span<const std::uint8_t>& entry : codec_private::SplitEntries({data, size}))
        packets.emplace_back(entry.begin(), entry.end());
    return packets;
}

std::vector<HeaderPacket> SplitVorbisCodecPrivate(const std::uint8_t* data, std::size_t size) {
    codec_private::XiphPackets laced;
    if (!data || !codec_private::SplitXiphLaced({data, size}, &laced)) return {};
    std::vector<HeaderPacket> packets;
    for (const std::span<const std::uint8_t>& packet : laced)
        packets.emplace_back(packet.begin(), packet.end());
    return packets;
}

std::string TheoraHeadersDiffer(const std::vector<HeaderPacket>& source,
                                const std::vector<HeaderPacket>& written) {
    // Has to come first, as packets 0 and 2 are indexed below.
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
    // The setup header holds the codebooks and modes that audio packets refer to, so one differing
    // byte is enough to refuse.
    if (source[2] != written[2])
        return "the source's Vorbis setup header differs from every encoder setting's";
    return "";
}
