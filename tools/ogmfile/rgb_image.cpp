/*
 * Turns decoded frames into packed RGB pictures and pastes such pictures into one another.
 * ConvertToRgb maps the frame's colour code to a libswscale pixel format, then converts and scales
 * in one pass into a new RgbImage. Paste works on finished RgbImages only and clips instead of
 * failing. Both count on rows of exactly width * 3 bytes.
 */
#include "tools/ogmfile/rgb_image.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "media_objects/color_space.h"
#include "tools/ogmfile/tool_error.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

struct ScaleContextDeleter {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};

// The RGB formats map to BGR names because Windows stores the blue byte first. AV_PIX_FMT_NONE
// tells ConvertToRgb to throw.
AVPixelFormat SourceFormat(ULONG color) {
    switch (color & kColorMask) {
        case kColorYuv420:
            return AV_PIX_FMT_YUV420P;
        case kColorRgb24:
            return AV_PIX_FMT_BGR24;
        case kColorRgb32:
            return AV_PIX_FMT_BGR0;
        case kColorRgb16:
            return AV_PIX_FMT_RGB555LE;
        default:
            return AV_PIX_FMT_NONE;
    }
}

}  // namespace

void RgbImage::Paste(const RgbImage& other, int x, int y) {
    for (int row = 0; row < other.height; ++row) {
        const int target = y + row;
        if (target < 0 || target >= height) continue;
        // Pasting a picture 20 wide at x = -5 gives from = 5 and to = 20, so 15 pixels land at
        // column 0.
        const int from = std::max(0, -x);
        const int to = std::min(other.width, width - x);
        if (to <= from) continue;
        std::memcpy(Row(target) + std::size_t(x + from) * 3, other.Row(row) + std::size_t(from) * 3,
                    std::size_t(to - from) * 3);
    }
}

RgbImage ConvertToRgb(const FramePicture& picture, int width, int height) {
    const AVPixelFormat format = SourceFormat(picture.color);
    if (format == AV_PIX_FMT_NONE || width <= 0 || height <= 0)
        throw ToolError("picture cannot be converted");
    std::unique_ptr<SwsContext, ScaleContextDeleter> context(
        sws_getContext(picture.width, picture.height, format, width, height, AV_PIX_FMT_RGB24,
                       SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr));
    if (!context) throw ToolError("picture cannot be converted");
    const std::uint8_t* source[4] = {};
    int sourceStrides[4] = {};
    // The planes are passed by pointer, not copied, so `picture` must stay valid until sws_scale
    // returns. Unused entries stay null with stride 0.
    for (int i = 0; i < picture.planeCount; ++i) {
        source[i] = picture.planes[i].top;
        sourceStrides[i] = static_cast<int>(picture.planes[i].step);
    }
    RgbImage image(width, height, 0);
    std::uint8_t* target[4] = {image.pixels.data()};
    int targetStrides[4] = {width * 3};
    sws_scale(context.get(), source, sourceStrides, 0, picture.height, target, targetStrides);
    return image;
}
