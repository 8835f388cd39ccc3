// The fields of a Vorbis identification header, read through libvorbis.
#pragma once

#include <ogg/ogg.h>

#include <cstdint>
#include <optional>

struct VorbisIdentification {
    std::int32_t channels = 0;
    std::int64_t sampleRate = 0;
};

// The channels and sample rate of the identification header `packet`; nothing when libvorbis rejects it.
std::optional<VorbisIdentification> ParseVorbisIdentification(ogg_packet* packet);
