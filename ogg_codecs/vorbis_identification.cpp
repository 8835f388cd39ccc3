/*
 * Gets the channel count and rate of a Vorbis identification header either through libvorbis,
 * which validates the packet, or straight from its bytes.
 */
#include "ogg_codecs/vorbis_identification.h"

#include <vorbis/codec.h>

std::optional<VorbisIdentification> ParseVorbisIdentification(ogg_packet* packet) {
    vorbis_info vi;
    vorbis_comment vc;
    vorbis_info_init(&vi);
    vorbis_comment_init(&vc);
    std::optional<VorbisIdentification> id;
    if (vorbis_synthesis_headerin(&vi, &vc, packet) >= 0) id = VorbisIdentification{vi.channels, vi.rate};
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return id;
}

std::optional<VorbisIdentification> ReadStoredVorbisIdentification(std::span<const std::uint8_t> packet) {
    // Type 1 and "vorbis", the 32-bit version, then the channel count (one byte) and the rate (32 bits,
    // little-endian).
    constexpr std::size_t kFieldsEnd = 16;
    // The size test comes first, so an empty packet is never indexed; type 1 shuts out comment and
    // setup headers.
    if (packet.size() < kFieldsEnd || packet[0] != 1 || !IsVorbisHeader(packet)) return std::nullopt;
    std::uint32_t rate = 0;
    // From the top byte down: 44 AC 00 00 gives 0xAC44, 44100.
    for (std::size_t i = 15; i >= 12; --i) rate = (rate << 8) | packet[i];
    return VorbisIdentification{packet[11], rate};
}
