// What reading cuts from the decoded audio of a track, and how far before a target a reposition starts
// decoding, from what the catalogue says of the track. Positions are sample frames of the track: 0 is the
// first sample delivered at time 0, as the catalogue's times count.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "ogg_reader/ogm_media_info.h"
#include "platform/win_media_types.h"

struct AudioTrims {
    // Samples the decoder gives from the stream's first packet before the track's first: the first decoded
    // sample lies at -leadIn.
    std::int64_t leadIn = 0;
    // Where the track's first sample lies: 0, or for a track that begins a later link of a chain, where
    // that link begins in the file's time.
    std::int64_t start = 0;
    // How far the decoder's output lies behind the track's time of the packets it decodes: decoding from a
    // packet that the catalogue times at t gives first the sample of t - decoderDelay.
    std::int64_t decoderDelay = 0;
    // The track's length: decoded samples from here on are cut (the stream's last granule, short of the end
    // of its last packet). None where the decoder's end is the track's.
    std::optional<std::int64_t> end;
    // How far before its target (ms) a reposition starts decoding, so that the decoder has what the samples
    // at the target depend on.
    double prerollMs = 0.0;
};

// The trims of audio track `track` of `info`, decoded at `sampleRate` samples per second (not 0).
AudioTrims TrimsOfTrack(const OgmMediaInfo& info, std::uint32_t track, DWORD sampleRate);

// The samples a decoder set up from `codecPrivate` gives before the first of a stream (or chained link)
// whose start trim is `startTrim` (see AudioTrims::leadIn).
std::int64_t LeadInOf(std::int64_t startTrim, std::span<const std::uint8_t> codecPrivate);

// Whether the track's stored stream goes to the decoder a packet a chunk (Opus, FLAC, Speex: the codecs the
// decoder is set up for from their first header packet), rather than as a byte stream (OGM audio, Vorbis).
bool DecodedInWholePackets(const OgmMediaInfo& info, std::uint32_t track);
