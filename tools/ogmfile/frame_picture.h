// The picture of an uncompressed frame as rows of bytes, top row first, checked against the frame's buffer.
// Bottom-up frames (kColorBottomUp) are read from their last row in memory. Planar 4:2:0 has three planes
// (Y, then U and V of (width + 1) / 2 by (height + 1) / 2 samples); the RGB codes have one.
#pragma once

#include <cstddef>
#include <optional>

#include "media_objects/media_data.h"

struct PlaneRows {
    const BYTE* top = nullptr;  // first byte of the picture's top row
    std::ptrdiff_t step = 0;    // from one row to the next one down (negative for bottom-up storage)
    std::size_t rowBytes = 0;   // bytes of picture in a row, without stride padding
    int rows = 0;

    const BYTE* Row(int index) const { return top + step * index; }
};

struct FramePicture {
    int width = 0, height = 0;
    ULONG color = 0;  // the frame's colour code, flags included
    int planeCount = 0;
    PlaneRows planes[3];
};

// Nothing when the frame has a colour code the tool does not know, no size, or planes that do not lie
// inside its buffer. The rows stay valid while the frame lives and is not changed.
std::optional<FramePicture> ReadFramePicture(IKrellUncompressedVideoFrame* frame);
