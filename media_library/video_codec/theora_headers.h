// The codec-private layout of Theora formats: the identification, comment and setup header packets in stream
// order, each preceded by its length as a 16-bit big-endian number.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "platform/com_types.h"

using TheoraHeaderPackets = std::array<std::span<const BYTE>, 3>;

// Splits `data` into its three header packets; the spans point into `data`. False when the block holds fewer
// than three complete entries (bytes after the third are ignored).
bool SplitTheoraHeaders(std::span<const BYTE> data, TheoraHeaderPackets* packets);

// Appends one packet in the 16-bit length layout. False, with nothing appended, when the packet is longer
// than a 16-bit length can say.
bool AppendTheoraHeader(std::span<const BYTE> packet, std::vector<BYTE>* block);

// The three packets in Xiph lacing (byte 2, the laced sizes of the first two, the packets back to back), the
// extradata layout libavcodec's Theora decoder takes for packets of any length.
std::vector<BYTE> XiphLaceHeaders(const TheoraHeaderPackets& packets);
