/*
 * Decodes the big-endian, partly bit-packed identification header, turns granule positions into
 * frame counts, and joins the three headers into one block. The functions share no state, and
 * packet sizes are checked before a byte is read.
 */
#include "ogg_codecs/theora_header.h"

#include <cstring>

#include "media_objects/codec_private_layouts.h"

namespace {

// n may be at most 4, or the earliest bytes are shifted out of the result.
std::uint32_t ReadBe(const std::uint8_t* p, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

}  // namespace

bool IsTheoraHeader(std::span<const std::uint8_t> packet, std::uint8_t type) {
    return packet.size() >= 7 && packet[0] == type && std::memcmp(packet.data() + 1, "theora", 6) == 0;
}

std::optional<TheoraIdentification> ParseTheoraIdentification(std::span<const std::uint8_t> packet) {
    if (packet.size() < kTheoraIdentificationSize || !IsTheoraHeader(packet, kTheoraIdentificationType))
        return std::nullopt;
    const std::uint8_t* d = packet.data();
    TheoraIdentification id;
    id.versionMajor = d[7];
    id.versionMinor = d[8];
    id.versionRevision = d[9];
    id.codedWidth = ReadBe(d + 10, 2) * 16;
    id.codedHeight = ReadBe(d + 12, 2) * 16;
    id.pictureWidth = ReadBe(d + 14, 3) & 0xFFFFF;
    id.pictureHeight = ReadBe(d + 17, 3) & 0xFFFFF;
    id.pictureX = d[20];
    id.pictureY = d[21];
    id.frameRateNumerator = ReadBe(d + 22, 4);
    id.frameRateDenominator = ReadBe(d + 26, 4);
    id.aspectNumerator = ReadBe(d + 30, 3);
    id.aspectDenominator = ReadBe(d + 33, 3);
    // The five bits straddle two bytes: the low two of byte 40 and the top three of byte 41. Bytes
    // 0x00 and 0xC0 give 192 >> 5 = 6.
    id.granuleShift = static_cast<int>(((d[40] * 256 + d[41]) >> 5) & 31);
    id.pixelFormat = (d[41] >> 3) & 3;
    return id;
}

// With shift 6, granule 643 splits into key frame 10 and 3 frames after it, so 13 and no key;
// granule 640 gives 10 and a key.
TheoraGranule SplitTheoraGranule(std::int64_t granule, int shift) {
    if (granule < 0) return {0, false};
    shift &= 63;
    // At shift 63 the general formula would overflow, so the mask takes all the value bits and the
    // key-frame part is 0.
    const std::int64_t mask = shift == 63 ? INT64_MAX : (std::int64_t{1} << shift) - 1;
    const std::int64_t delta = granule & mask;
    // Both parts together are at most the granule itself: the sum cannot overflow.
    return {(shift == 63 ? 0 : granule >> shift) + delta, delta == 0};
}

std::vector<std::uint8_t> EmptyTheoraComment() {
    // Type, "theora", a vendor length of 0 and a comment count of 0 (both 32-bit little-endian).
    return {kTheoraCommentType, 't', 'h', 'e', 'o', 'r', 'a', 0, 0, 0, 0, 0, 0, 0, 0};
}

std::optional<std::vector<std::uint8_t>> BuildTheoraCodecPrivate(
    const std::array<std::vector<std::uint8_t>, 3>& headers) {
    // Named so that it outlives the reference below, which may refer to it until the block is
    // filled.
    const std::vector<std::uint8_t> emptyComment = EmptyTheoraComment();
    const std::vector<std::uint8_t>& comment =
        headers[1].size() > codec_private::kMaxEntrySize ? emptyComment : headers[1];
    std::vector<std::uint8_t> block;
    block.reserve(6 + headers[0].size() + comment.size() + headers[2].size());
    if (!codec_private::AppendEntry(headers[0], &block) || !codec_private::AppendEntry(comment, &block) ||
        !codec_private::AppendEntry(headers[2], &block))
        return std::nullopt;
    return block;
}
