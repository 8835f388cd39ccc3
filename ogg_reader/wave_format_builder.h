// Builds the Windows wave format block (WAVEFORMATEX plus the codec extension a decompressor of that codec
// expects) for an audio track from the four numbers its stream header gives.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/com_types.h"

struct WaveFormatBlock {
    std::vector<BYTE> bytes;  // 18 + cbSize bytes
    bool ok;                  // false for AC-3 (0x2000): the block is built, yet the track counts as unusable
};

// Whether `blockAlign` is a block the ADPCM codec of `formatTag` (MS or IMA) can have with `channels`; false
// for every other tag.
bool IsAdpcmBlock(std::uint32_t formatTag, std::int16_t channels, std::uint32_t blockAlign);

// None for a tag that has no block (the caller keeps its previous one). `blockAlign` is the stream header's
// bytes per block (0 when it gives none): the ADPCM codecs take it when it is a block their layout allows,
// and guess from the sample rate only when it is not. Opus, FLAC and Speex carry `codecPrivate` (the
// stream's first header packet) whole as their extension; without one they have no block.
std::optional<WaveFormatBlock> BuildWaveFormat(std::uint32_t formatTag, std::int16_t channels,
                                               std::uint32_t sampleRate, std::int32_t bitsPerSample,
                                               std::uint16_t blockAlign = 0,
                                               std::span<const std::uint8_t> codecPrivate = {});
