// The coding type of the picture an MPEG-4 Part 2 video packet holds (XviD, DivX and the like), read from
// its VOP header without decoding it: what tells, among the packets after a key frame, which of them are
// B-pictures shown before it.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/win_media_types.h"

enum class VopKind { kIntra, kPredicted, kBidirectional, kSprite };

// The coding type of the one VOP in `data`; nothing when the packet holds no VOP header or more than one
// (a packed bitstream, whose packets carry a B-picture behind another picture).
std::optional<VopKind> SingleVopKind(const BYTE* data, std::uint32_t size);
