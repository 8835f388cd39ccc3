// The samples a Vorbis audio packet completes, from its block size and the one before it: each block
// overlaps half of the previous one, so a packet finishes a quarter of each of the two blocks; the first
// audio packet of a stream (no block before it) finishes none. The Ogg reader, the media library's Vorbis
// decoder and the tool all count granules by this rule.
#pragma once

#include <cstdint>

constexpr std::int64_t VorbisPacketCompletes(long previousBlock, long block) {
    return previousBlock > 0 ? previousBlock / 4 + block / 4 : 0;
}
