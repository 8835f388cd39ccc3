// Where the planes of an uncompressed picture lie in its buffer, for a colour code and a picture size:
// - kColorYuv420: Y (stride = width, height rows), then U and V (stride = (width + 1) / 2, (height + 1) / 2
//   rows each), back to back, so the whole block is an I420 picture;
// - the RGB codes: one plane whose rows are padded to a multiple of 4 bytes, as in a DIB.
// The bottom-up flag changes the order of the rows in memory, not the layout.
#pragma once

#include "platform/com_types.h"

struct PictureLayout {
    int planeCount = 0;
    LONG offset[3] = {};  // bytes from the start of the buffer
    LONG stride[3] = {};  // bytes from one row of the plane to the next
    LONG size = 0;        // bytes of the whole picture
};

// False for a colour code the frames do not know, a negative width or height, or a picture whose size does
// not fit a LONG; `layout` is then left as it was.
bool ComputePictureLayout(ULONG color, LONG width, LONG height, PictureLayout* layout);
