// The table of Ogg codecs this system knows: the kinds it reads (Theora, Vorbis, OGM video, audio and text)
// and the kinds it only recognises so that their streams can be skipped by name.
#pragma once

#include <ogg/ogg.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

class OggCodecStream;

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
    // Makes the stream object (ogg_codec_stream.h) that answers for one stream of the codec from its first
    // packet; null for the kinds only recognised. What it makes is null for a malformed header and marked
    // as out of bounds for one that describes a stream no recording has.
    std::unique_ptr<OggCodecStream> (*open)(ogg_packet* first);
};

// The row of the codec whose first (beginning-of-stream) packet is `packet`; the Unknown row ("unknown") when
// none matches. Rules are tried in order: Vorbis, then an OGM stream header (the first packet byte's type 1
// and a whole 56-byte record), then Theora, then the magic of the skipped kinds.
const OggCodecRow& IdentifyOggCodec(std::span<const std::uint8_t> packet);

// What a page of a stream whose beginning-of-stream page is missing shows of its codec, from `packet`, the
// first packet beginning on it: Theora or Vorbis for their comment or setup header, else Unknown (data
// packets carry no signature).
OggCodec IdentifyLaterOggPacket(std::span<const std::uint8_t> packet);

// The row of `codec`.
const OggCodecRow& OggCodecInfo(OggCodec codec);

// Whether `packet` of a stream of `codec` is one of its header packets (identification, comment, setup, or an
// OGM stream's further headers) rather than data. False for codecs this table only skips.
bool IsHeaderPacket(OggCodec codec, std::span<const std::uint8_t> packet);
// How many header packets begin a stream of `codec` up to and including the last one that must be given
// with the comment header: three for Vorbis and Theora (identification, comment, setup), two for OGM
// streams (stream header, comment); 0 for codecs without a comment header this system reads.
std::size_t CommentHeaderPacketCount(OggCodec codec);
