/*
 * Recognises a Speex header packet and decodes its fixed-offset fields into a SpeexHeader. The
 * magic and the length are checked before a field is read and the ranges after, so the caller gets
 * a complete header or nothing.
 */
#include "ogg_codecs/speex_header.h"

#include <cstring>

#include "media_objects/codec_private_layouts.h"
#include "ogg_codecs/byte_reading.h"

namespace {

// Checks no bounds itself: the 80-byte test in ParseSpeexHeader covers its reads.
std::int32_t Int32At(const std::uint8_t* d, std::size_t offset) {
    return static_cast<std::int32_t>(header_bytes::Le32(d + offset));
}

}  // namespace

bool IsSpeexHeader(std::span<const std::uint8_t> packet) {
    return codec_private::IsSpeexHeaderBlock(packet);
}

std::optional<SpeexHeader> ParseSpeexHeader(std::span<const std::uint8_t> packet) {
    if (!IsSpeexHeader(packet) || packet.size() < kSpeexHeaderSize) return std::nullopt;
    const std::uint8_t* d = packet.data();
    // After the magic: a 20-byte version string, then 32-bit little-endian fields.
    SpeexHeader h;
    h.versionId = Int32At(d, 28);
    h.rate = Int32At(d, 36);
    const std::int32_t mode = Int32At(d, 40);
    h.modeBitstreamVersion = Int32At(d, 44);
    const std::int32_t channels = Int32At(d, 48);
    h.bitrate = Int32At(d, 52);
    h.frameSize = Int32At(d, 56);
    h.vbr = Int32At(d, 60) != 0;
    const std::int32_t frames = Int32At(d, 64);
    h.extraHeaders = header_bytes::Le32(d + 68);
    // ModeFrameSize shifts by the mode, so it must be 0 to 2 before it is stored: 2 gives 160 << 2
    // = 640.
    if (mode < 0 || mode > 2 || channels < 1 || channels > 2 || h.rate <= 0 || frames < 0 ||
        frames > codec_private::kSpeexMaxFramesPerPacket)
        return std::nullopt;
    h.mode = mode;
    h.channels = channels;
    h.framesPerPacket = frames == 0 ? 1 : frames;
    return h;
}
