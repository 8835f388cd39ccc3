/*
 * Checks an uncompressed frame and describes its picture as rows that can be read without knowing
 * how they lie in memory. ReadFramePicture takes the size, colour code and buffer from the frame,
 * works out which planes the code calls for, and has ReadPlane test each against the buffer. One
 * bad plane rejects the whole frame. No pixels are copied: the result points into the frame's own
 * buffer.
 */
#include "tools/ogmfile/frame_picture.h"

#include <cstdlib>

#include "media_objects/color_space.h"

namespace {

// One plane of `rows` rows of `rowBytes` bytes each, stride apart, all inside the buffer.
bool ReadPlane(IKrellUncompressedVideoFrame* frame, LONG index, int rows, std::size_t rowBytes, bool bottomUp,
               const BYTE* buffer, std::size_t bufferSize, PlaneRows* plane) {
    BYTE* first = nullptr;
    LONG stride = 0;
    if (FAILED(frame->get_Plane(index, &first)) || FAILED(frame->get_Stride(index, &stride)) || !first)
        return false;
    // A stride shorter than a row would make rows overlap, and a plane starting before the buffer
    // would turn the unsigned offset below into a huge number.
    if (stride <= 0 || static_cast<std::size_t>(stride) < rowBytes || first < buffer) return false;
    const std::size_t offset = static_cast<std::size_t>(first - buffer);
    if (offset > bufferSize) return false;
    // The last row needs its picture bytes but no padding: 3 rows of 10 bytes with stride 12 need
    // 12 * 2 + 10 = 34. The caller guarantees at least one row, so `rows - 1` cannot go below 0.
    const std::size_t needed =
        static_cast<std::size_t>(stride) * static_cast<std::size_t>(rows - 1) + rowBytes;
    if (needed > bufferSize - offset) return false;
    plane->rowBytes = rowBytes;
    plane->rows = rows;
    if (bottomUp) {
        // The picture's top row is the last one in memory. With 3 rows and stride 12, `top` is
        // `first` + 24 and `step` is -12.
        plane->top = first + static_cast<std::size_t>(stride) * static_cast<std::size_t>(rows - 1);
        plane->step = -static_cast<std::ptrdiff_t>(stride);
    } else {
        plane->top = first;
        plane->step = stride;
    }
    return true;
}

}  // namespace

std::optional<FramePicture> ReadFramePicture(IKrellUncompressedVideoFrame* frame) {
    LONG width = 0, height = 0, bufferSize = 0;
    ULONG color = 0;
    BYTE* buffer = nullptr;
    if (!frame || FAILED(frame->get_Width(&width)) || FAILED(frame->get_Height(&height)) ||
        FAILED(frame->get_ColorSpace(&color)) || FAILED(frame->get_Buffer(&buffer)) ||
        FAILED(frame->get_BufferSize(&bufferSize)) || !buffer || bufferSize <= 0)
        return std::nullopt;
    // A negative height describes a top-down picture of as many rows; the frame's colour code alone says how
    // its rows lie in memory.
    const long long rows = std::llabs(static_cast<long long>(height));
    // The upper limit makes the row count fit an int and bounds the row sizes calculated from the
    // width.
    if (width <= 0 || rows == 0 || width > 65536 || rows > 65536) return std::nullopt;

    FramePicture picture;
    picture.width = width;
    picture.height = static_cast<int>(rows);
    picture.color = color;
    const bool bottomUp = (color & kColorBottomUp) != 0;
    const auto size = static_cast<std::size_t>(bufferSize);
    const ULONG code = color & kColorMask;
    if (code == kColorYuv420) {
        // Odd sizes round up so that the last column and row keep their chroma: a 5 by 3 picture
        // has chroma planes of 3 by 2.
        const int chromaRows = (picture.height + 1) / 2;
        const auto chromaBytes = static_cast<std::size_t>((width + 1) / 2);
        picture.planeCount = 3;
        if (!ReadPlane(frame, 0, picture.height, static_cast<std::size_t>(width), bottomUp, buffer, size,
                       &picture.planes[0]) ||
            !ReadPlane(frame, 1, chromaRows, chromaBytes, bottomUp, buffer, size, &picture.planes[1]) ||
            !ReadPlane(frame, 2, chromaRows, chromaBytes, bottomUp, buffer, size, &picture.planes[2]))
            return std::nullopt;
        return picture;
    }
    const int bytesPerPixel = RgbBytesPerPixel(code);
    // Zero bytes per pixel stands for a colour code with no known RGB layout.
    if (bytesPerPixel == 0) return std::nullopt;
    picture.planeCount = 1;
    if (!ReadPlane(frame, 0, picture.height, static_cast<std::size_t>(width) * bytesPerPixel, bottomUp,
                   buffer, size, &picture.planes[0]))
        return std::nullopt;
    return picture;
}
