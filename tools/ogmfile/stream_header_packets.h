// The header packets of one Opus, FLAC or Speex stream of an Ogg file, read from the file itself: `extract`
// writes them in front of the track's stored packets as they stand (the comment header's vendor, FLAC's
// seek table and pictures), which no decoded field of the track could give back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The header packets of the first stream of `path` with serial number `serial`, as many as its codec row
// counts (Opus 2, FLAC the first packet and the metadata packets it counts, or those before the first audio
// frame, Speex 2 and its extra headers). None when the stream's first packet is not an Opus, FLAC or Speex
// header (an OGM stream that carries one of their tags). Throws ToolError when the file cannot be read or
// the stream ends before its headers do.
std::vector<std::vector<std::uint8_t>> StreamHeaderPackets(const std::string& path, std::uint32_t serial);
