// Colour codes shared by uncompressed frames and video formats (bit flags).
#pragma once

#include "platform/com_types.h"

inline constexpr ULONG kColorYuv420 = 0x2;   // planar Y, U, V; chroma halved both ways (I420 order)
inline constexpr ULONG kColorRgb32 = 0x40;   // B, G, R, unused byte per pixel
inline constexpr ULONG kColorRgb24 = 0x200;  // B, G, R per pixel
inline constexpr ULONG kColorRgb16 = 0x800;  // 5-5-5 RGB in a little-endian 16-bit word, as in 16-bit DIBs
inline constexpr ULONG kColorBottomUp = 0x80000000;  // rows stored bottom-up (the last row first)
inline constexpr ULONG kColorMask = 0x7FFFFFFF;

// Bytes per pixel of the packed RGB codes (0 for YUV and unknown codes).
constexpr int RgbBytesPerPixel(ULONG color) {
    switch (color & kColorMask) {
        case kColorRgb32:
            return 4;
        case kColorRgb24:
            return 3;
        case kColorRgb16:
            return 2;
        default:
            return 0;
    }
}
