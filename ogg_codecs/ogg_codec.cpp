/*
 * Maps an Ogg stream's first packet to a row of one constant table, and answers a few packet
 * questions from the codec value alone. IdentifyOggCodec tests the packet's bytes and fetches the
 * row; OpenOggCodecStream then calls that row's opener, if it has one, to build the stream object.
 * The table lasts as long as the program, so returned references stay valid. Nothing here keeps
 * state between packets.
 */
#include "ogg_codecs/ogg_codec.h"

#include <array>
#include <cstring>

#include "ogg_codecs/codec_stream_openers.h"
#include "ogg_codecs/ogg_codec_stream.h"
#include "ogg_codecs/ogm_stream_header.h"
#include "ogg_codecs/theora_header.h"
#include "ogg_codecs/vorbis_identification.h"

namespace {

// The Unknown row must stay first, because kRows[0] is the fallback of both lookups. Rows that are
// not readable have a null opener, to be tested before a call.
constexpr std::array kRows = {
    OggCodecRow{OggCodec::Unknown, "unknown", false, nullptr},
    OggCodecRow{OggCodec::Theora, "Theora", true, OpenTheoraStream},
    OggCodecRow{OggCodec::Vorbis, "Vorbis", true, OpenVorbisStream},
    OggCodecRow{OggCodec::OgmVideo, "OGM video", true, OpenOgmStream},
    OggCodecRow{OggCodec::OgmAudio, "OGM audio", true, OpenOgmStream},
    OggCodecRow{OggCodec::OgmText, "OGM text", true, OpenOgmStream},
    OggCodecRow{OggCodec::OgmOther, "OGM stream", false, nullptr},
    OggCodecRow{OggCodec::Skeleton, "Skeleton", false, nullptr},
    OggCodecRow{OggCodec::Opus, "Opus", true, OpenOpusStream},
    OggCodecRow{OggCodec::Flac, "FLAC", true, OpenFlacStream},
    OggCodecRow{OggCodec::Speex, "Speex", true, OpenSpeexStream},
    OggCodecRow{OggCodec::Kate, "Kate", false, nullptr},
    OggCodecRow{OggCodec::Dirac, "Dirac", false, nullptr},
    OggCodecRow{OggCodec::Celt, "CELT", false, nullptr},
    OggCodecRow{OggCodec::Daala, "Daala", false, nullptr},
};

// The first-packet magic of the kinds that are only recognised.
struct Magic {
    std::string_view bytes;
    OggCodec codec;
};
// The FLAC and daala literals are split because the hex escape would otherwise take the following
// F or d as further digits. The Skeleton entries pass length 8 so that the closing NUL takes part
// in the match.
constexpr Magic kSkippedMagic[] = {
    {std::string_view("fishead\0", 8), OggCodec::Skeleton},
    {std::string_view("fisbone\0", 8), OggCodec::Skeleton},
    {"OpusHead", OggCodec::Opus},
    {"\x7F"
     "FLAC",
     OggCodec::Flac},
    {"fLaC", OggCodec::Flac},
    {"Speex   ", OggCodec::Speex},
    {"\x80kate\0\0\0", OggCodec::Kate},
    {"BBCD\0", OggCodec::Dirac},
    {"CELT    ", OggCodec::Celt},
    {"\x80"
     "daala",
     OggCodec::Daala},
};

bool StartsWith(std::span<const std::uint8_t> packet, std::string_view magic) {
    // The size test comes first so that memcmp never reads past a short packet.
    return packet.size() >= magic.size() && std::memcmp(packet.data(), magic.data(), magic.size()) == 0;
}

}  // namespace

const OggCodecRow& OggCodecInfo(OggCodec codec) {
    for (const OggCodecRow& row : kRows)
        if (row.codec == codec) return row;
    return kRows[0];
}

const OggCodecRow& IdentifyOggCodec(std::span<const std::uint8_t> packet) {
    // Seven bytes cover the type byte, whose value is not checked here, and the six letters.
    if (packet.size() >= 7 && std::memcmp(packet.data() + 1, "vorbis", 6) == 0)
        return OggCodecInfo(OggCodec::Vorbis);
    if (const std::optional<OgmStreamHeader> header = OgmStreamHeader::Parse(packet)) {
        if (header->IsType("audio")) return OggCodecInfo(OggCodec::OgmAudio);
        if (header->IsType("video")) return OggCodecInfo(OggCodec::OgmVideo);
        if (header->IsType("text")) return OggCodecInfo(OggCodec::OgmText);
        return OggCodecInfo(OggCodec::OgmOther);
    }
    if (IsTheoraHeader(packet, kTheoraIdentificationType)) return OggCodecInfo(OggCodec::Theora);
    for (const Magic& magic : kSkippedMagic)
        if (StartsWith(packet, magic.bytes)) return OggCodecInfo(magic.codec);
    return kRows[0];
}

OggCodec IdentifyLaterOggPacket(std::span<const std::uint8_t> packet) {
    if (IsTheoraHeader(packet, kTheoraCommentType) || IsTheoraHeader(packet, kTheoraSetupType))
        return OggCodec::Theora;
    if (IsVorbisHeader(packet)) return OggCodec::Vorbis;
    return OggCodec::Unknown;
}

bool IsHeaderPacket(OggCodec codec, std::span<const std::uint8_t> packet) {
    // Guards the packet[0] reads below. OgmStream::IsHeader differs: it counts an empty packet as
    // a header.
    if (packet.empty()) return false;
    switch (codec) {
        case OggCodec::Vorbis:
            return IsVorbisHeader(packet);
        case OggCodec::Theora:
            // A first byte of 0x81 keeps its top bit under the mask and is a header; 0x3F gives 0
            // and is data.
            return (packet[0] & 0x80) != 0;
        case OggCodec::OgmVideo:
        case OggCodec::OgmAudio:
        case OggCodec::OgmText:
        case OggCodec::OgmOther:
            return OgmPacketType(packet[0]) != kOgmPacketTypeData;
        default:
            // Opus, FLAC and Speex land here too; their stream objects tell headers by packet
            // number or content.
            return false;
    }
}

std::size_t CommentHeaderPacketCount(OggCodec codec) {
    switch (codec) {
        case OggCodec::Vorbis:
        case OggCodec::Theora:
            return 3;
        case OggCodec::OgmVideo:
        case OggCodec::OgmAudio:
        case OggCodec::OgmText:
            return 2;
        default:
            // Also the answer for Opus, FLAC and Speex, whatever their streams' HeaderPackets
            // reports.
            return 0;
    }
}
