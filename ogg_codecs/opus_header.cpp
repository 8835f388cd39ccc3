/*
 * Recognises and decodes the two Opus header packets and works out packet durations from their
 * first bytes. ParseOpusHead checks sizes before it reads, and returns a head only when its
 * channel mapping fits its stream counts. Family 0 carries no mapping table, so one is made up for
 * it and callers can use `mapping` alike for both families.
 */
#include "ogg_codecs/opus_header.h"

#include <cstring>

#include "media_objects/codec_private_layouts.h"
#include "ogg_codecs/byte_reading.h"

namespace {

constexpr std::size_t kFamily0Size = 19;         // magic, version, channels, pre-skip, rate, gain, family
constexpr std::size_t kMappingTableOffset = 21;  // then stream count and coupled count

bool HasMagic(std::span<const std::uint8_t> packet, const char* magic) {
    // Compares exactly eight bytes, so `magic` must have that many.
    return packet.size() >= 8 && std::memcmp(packet.data(), magic, 8) == 0;
}

}  // namespace

bool IsOpusHead(std::span<const std::uint8_t> packet) {
    return codec_private::IsOpusHeadBlock(packet);
}

bool IsOpusTags(std::span<const std::uint8_t> packet) {
    return HasMagic(packet, "OpusTags");
}

std::optional<OpusHead> ParseOpusHead(std::span<const std::uint8_t> packet) {
    // 19 bytes cover each read up to the family byte, d[18].
    if (!IsOpusHead(packet) || packet.size() < kFamily0Size) return std::nullopt;
    const std::uint8_t* d = packet.data();
    OpusHead head;
    head.version = d[8];
    head.channels = d[9];
    head.preSkip = header_bytes::Le16(d + 10);
    head.inputRate = header_bytes::Le32(d + 12);
    // The gain is signed: 0xFF00 becomes -256, which is -1 dB in Q7.8.
    head.outputGain = static_cast<std::int16_t>(header_bytes::Le16(d + 16));
    head.mappingFamily = d[18];
    // Versions of the same major number (the top four bits) stay readable; a new major one would not.
    if (head.version >= 16 || head.channels == 0) return std::nullopt;
    if (head.mappingFamily == 0) {
        if (head.channels > 2) return std::nullopt;
        head.streamCount = 1;
        // Mono gives 0 coupled streams, stereo 1.
        head.coupledCount = head.channels - 1;
        head.mapping = head.channels == 1 ? std::vector<std::uint8_t>{0} : std::vector<std::uint8_t>{0, 1};
        return head;
    }
    if (head.mappingFamily != 1 || head.channels > kOpusMaxChannels) return std::nullopt;
    const auto channels = static_cast<std::size_t>(head.channels);
    // The first test keeps the subtraction from wrapping and covers d[19] and d[20]; six channels
    // need 27 bytes.
    if (packet.size() < kMappingTableOffset || channels > packet.size() - kMappingTableOffset)
        return std::nullopt;
    head.streamCount = d[19];
    head.coupledCount = d[20];
    // A coupled stream decodes to two channels, the others to one. With a sum of at most 255, real
    // indices end at 254 and 255 stays free for silence.
    if (head.streamCount == 0 || head.coupledCount > head.streamCount ||
        head.streamCount + head.coupledCount > 255)
        return std::nullopt;
    head.mapping.assign(d + kMappingTableOffset, d + kMappingTableOffset + channels);
    const int decoded = head.streamCount + head.coupledCount;
    // With 4 streams, 2 of them coupled, `decoded` is 6, so 0 to 5 and 255 pass. The same index
    // may appear more than once.
    for (const std::uint8_t index : head.mapping)
        if (index != 255 && index >= decoded) return std::nullopt;
    return head;
}

std::optional<CommentHeader> ParseOpusTags(std::span<const std::uint8_t> packet) {
    if (!IsOpusTags(packet)) return std::nullopt;
    return ParseCommentFields(packet.subspan(8));
}

int OpusPacketSamples(std::span<const std::uint8_t> packet) {
    if (packet.empty()) return 0;
    const std::uint8_t toc = packet[0];
    // Frame length from the configuration number (the top five bits): SILK 10/20/40/60 ms, hybrid 10/20 ms,
    // CELT 2.5/5/10/20 ms, in 48 kHz samples.
    const int config = toc >> 3;
    // Configuration 13 gives 480 << 1 = 960 samples, 20 ms; 16 gives 120, 2.5 ms.
    int frame = 0;
    if (config < 12)
        frame = 480 << (config & 3);
    else if (config < 16)
        frame = 480 << (config & 1);
    else
        frame = 120 << (config & 3);
    // Only configurations 3, 7 and 11 reach 3840; the other branches stop at 960.
    if (frame == 3840) frame = 2880;  // SILK's fourth size is 60 ms, not 80
    int frames = 0;
    switch (toc & 3) {
        case 0:
            frames = 1;
            break;
        case 1:
        case 2:
            frames = 2;
            break;
        default:
            if (packet.size() < 2) return 0;
            // The low six bits hold the frame count; a count of 0 makes the result 0.
            frames = packet[1] & 0x3F;
            break;
    }
    const int samples = frames * frame;
    // Two 60 ms frames make 5760 and pass; three make 8640 and give 0.
    return samples > 5760 ? 0 : samples;  // at most 120 ms in one packet
}
