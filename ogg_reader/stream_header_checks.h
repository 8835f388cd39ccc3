// Whether a stream's identification header names what a decoder and the stream's times need: channels and a
// sample rate for audio, a picture size and a frame rate for video, all within what recordings use. A header
// that does not is no stream anyone can play; the stream is skipped with the reason, and the rest of the file
// is read without it.
#pragma once

#include <ogg/ogg.h>

#include <cstdint>
#include <optional>

#include "ogg_codecs/ogg_codec.h"
#include "ogg_codecs/ogm_stream_header.h"
#include "ogg_reader/ogm_skip_reason.h"

// Why the first packet `packet` of a stream of `codec` cannot be read; nothing when it can. Kinds the system
// does not read are KindNotRead; OGM text has no fields to check.
std::optional<OgmSkipReason> StreamHeaderFault(OggCodec codec, ogg_packet* packet);

// The sample rate of an OGM audio header, rounded to whole samples per second; only meaningful for a header
// StreamHeaderFault takes.
std::int64_t OgmAudioSampleRate(const OgmStreamHeader& header);
