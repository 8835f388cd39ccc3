// The fields of a Vorbis identification header, read through libvorbis.
#pragma once

#include <ogg/ogg.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

struct VorbisIdentification {
    std::int32_t channels = 0;
    std::int64_t sampleRate = 0;
};

// The channels and sample rate of the identification header `packet`; nothing when libvorbis rejects it.
std::optional<VorbisIdentification> ParseVorbisIdentification(ogg_packet* packet);
// The same two fields as the header stores them, without libvorbis's checks, so that a header it refuses can
// be told apart by the field that is 0; nothing when `packet` is no identification header or ends before
// them.
std::optional<VorbisIdentification> ReadStoredVorbisIdentification(std::span<const std::uint8_t> packet);

// A Vorbis header packet (identification, comment or setup): an odd type byte and "vorbis". Audio packets
// have the lowest bit of their first byte clear.
inline bool IsVorbisHeader(std::span<const std::uint8_t> packet) {
    return packet.size() >= 7 && (packet[0] & 1) != 0 && std::memcmp(packet.data() + 1, "vorbis", 6) == 0;
}
