// Builds the Windows wave format block (WAVEFORMATEX plus the codec extension a decompressor of that codec
// expects) for an audio track from the four numbers its stream header gives.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/com_types.h"

struct WaveFormatBlock {
    std::vector<BYTE> bytes;  // 18 + cbSize bytes
    bool ok;                  // false for AC-3 (0x2000): the block is built, yet the track counts as unusable
};

// None for a tag that has no block (the caller keeps its previous one).
std::optional<WaveFormatBlock> BuildWaveFormat(std::uint32_t formatTag, std::int16_t channels,
                                               std::uint32_t sampleRate, std::int32_t bitsPerSample);
