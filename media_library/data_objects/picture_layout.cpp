#include "media_library/data_objects/picture_layout.h"

#include <cstdint>
#include <limits>

#include "media_objects/color_space.h"

bool ComputePictureLayout(ULONG color, LONG width, LONG height, PictureLayout* layout) {
    if (width < 0 || height < 0) return false;
    // 64-bit arithmetic: the product of two LONG sizes stays far inside its range; an RGB row of up to four
    // bytes a pixel is checked against a LONG before it is multiplied by the height.
    const std::int64_t w = width;
    const std::int64_t h = height;
    constexpr std::int64_t kMaxSize = std::numeric_limits<LONG>::max();
    PictureLayout result;
    if ((color & kColorMask) == kColorYuv420) {
        const std::int64_t chromaStride = (w + 1) / 2;
        const std::int64_t luma = w * h;
        const std::int64_t chroma = chromaStride * ((h + 1) / 2);
        const std::int64_t total = luma + 2 * chroma;
        if (total > kMaxSize) return false;
        result.planeCount = 3;
        result.offset[0] = 0;
        result.offset[1] = static_cast<LONG>(luma);
        result.offset[2] = static_cast<LONG>(luma + chroma);
        result.stride[0] = width;
        result.stride[1] = result.stride[2] = static_cast<LONG>(chromaStride);
        result.size = static_cast<LONG>(total);
    } else {
        const int bytesPerPixel = RgbBytesPerPixel(color);
        if (bytesPerPixel == 0) return false;
        const std::int64_t row = (w * bytesPerPixel + 3) / 4 * 4;
        if (row > kMaxSize) return false;
        const std::int64_t total = row * h;
        if (total > kMaxSize) return false;
        result.planeCount = 1;
        result.stride[0] = static_cast<LONG>(row);
        result.size = static_cast<LONG>(total);
    }
    *layout = result;
    return true;
}
