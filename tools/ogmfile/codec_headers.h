// The codec headers a remux has to keep: the three Theora and Vorbis header packets of a source, compared
// with those a writer's encoders give, because the copied packets can only be decoded with the setup
// header they were coded for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using HeaderPacket = std::vector<std::uint8_t>;

// Theora codec-private data: entries of a 16-bit big-endian length and that many bytes. Reading stops at an
// entry that does not fit.
std::vector<HeaderPacket> SplitTheoraCodecPrivate(const std::uint8_t* data, std::size_t size);
// Vorbis codec-private data: byte 2, the Xiph-laced sizes of the first two packets, then the three packets.
// Empty when the block breaks that layout.
std::vector<HeaderPacket> SplitVorbisCodecPrivate(const std::uint8_t* data, std::size_t size);

// "" when packets coded for `source` decode with the headers `written`; otherwise why not.
std::string TheoraHeadersDiffer(const std::vector<HeaderPacket>& source,
                                const std::vector<HeaderPacket>& written);
std::string VorbisHeadersDiffer(const std::vector<HeaderPacket>& source,
                                const std::vector<HeaderPacket>& written);
