// The table of Ogg codecs this system knows: the kinds it reads (Theora, Vorbis, OGM video, audio and text)
// and the kinds it only recognises so that their streams can be skipped by name.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

enum class OggCodec {
    Unknown,
    Theora,
    Vorbis,
    OgmVideo,
    OgmAudio,
    OgmText,
    OgmOther,  // an OGM stream header of a type other than video, audio or text
    Skeleton,
    Opus,
    Flac,
    Speex,
    Kate,
    Dirac,
    Celt,
    Daala,
};

struct OggCodecRow {
    OggCodec codec;
    std::string_view name;  // as listed to users
    bool readable;          // false: recognised in order to skip it
};

// The row of the codec whose first (beginning-of-stream) packet is `packet`; the Unknown row ("unknown") when
// none matches. Rules are tried in order: Vorbis, then an OGM stream header (the first packet byte's type 1
// and a whole 56-byte record), then Theora, then the magic of the skipped kinds.
const OggCodecRow& IdentifyOggCodec(std::span<const std::uint8_t> packet);

// The row of `codec`.
const OggCodecRow& OggCodecInfo(OggCodec codec);
