#include "media_library/video_codec/picture_converter.h"

#include <cstring>

extern "C" {
#include <libavutil/opt.h>
}

namespace {

// Copies row by row because the two strides may differ, leaving padding in the target alone. The
// offsets are signed and widened, so a negative stride walks upward through memory.
void CopyPlane(const uint8_t* source, int sourceStride, uint8_t* target, int targetStride, int rowBytes,
               int rows) {
    for (int row = 0; row < rows; ++row)
        std::memcpy(target + static_cast<std::ptrdiff_t>(row) * targetStride,
                    source + static_cast<std::ptrdiff_t>(row) * sourceStride, rowBytes);
}

// The full-range ("J") YUV formats as the same layout with limited range; libswscale takes the range as a
// separate setting and warns about the J formats.
AVPixelFormat WithoutFullRange(AVPixelFormat format, bool* fullRange) {
    *fullRange = true;
    switch (format) {
        case AV_PIX_FMT_YUVJ420P:
            return AV_PIX_FMT_YUV420P;
        case AV_PIX_FMT_YUVJ422P:
            return AV_PIX_FMT_YUV422P;
        case AV_PIX_FMT_YUVJ444P:
            return AV_PIX_FMT_YUV444P;
        case AV_PIX_FMT_YUVJ440P:
            return AV_PIX_FMT_YUV440P;
        case AV_PIX_FMT_YUVJ411P:
            return AV_PIX_FMT_YUV411P;
        default:
            *fullRange = false;
            return format;
    }
}

// A scaler from `source` to the limited-range I420 of `target`. The source's range is set before the
// scaler is initialised: libswscale chooses its conversion then, and for a source of the target's layout
// and size it picks a plain copy of the planes, which a range set afterwards no longer changes.
SwsContextPtr NewScaler(const SourcePicture& source, const I420Target& target) {
    bool fullRange = false;
    const AVPixelFormat format = WithoutFullRange(source.format, &fullRange);
    SwsContextPtr scaler(sws_alloc_context());
    if (!scaler) return nullptr;
    SwsContext* s = scaler.get();
    // Bicubic, as the ffmpeg command line scales by default, so converted pictures come out as ffmpeg's do.
    if (av_opt_set_int(s, "sws_flags", SWS_BICUBIC, 0) < 0 ||
        av_opt_set_int(s, "srcw", source.width, 0) < 0 || av_opt_set_int(s, "srch", source.height, 0) < 0 ||
        av_opt_set_pixel_fmt(s, "src_format", format, 0) < 0 ||
        av_opt_set_int(s, "src_range", fullRange ? 1 : 0, 0) < 0 ||
        av_opt_set_int(s, "dstw", target.width, 0) < 0 || av_opt_set_int(s, "dsth", target.height, 0) < 0 ||
        av_opt_set_pixel_fmt(s, "dst_format", AV_PIX_FMT_YUV420P, 0) < 0 ||
        av_opt_set_int(s, "dst_range", 0, 0) < 0 || sws_init_context(s, nullptr, nullptr) < 0)
        return nullptr;
    return scaler;
}

}  // namespace

bool PictureConverter::ToI420(const SourcePicture& source, const I420Target& target) {
    if (source.width <= 0 || source.height <= 0 || target.width <= 0 || target.height <= 0) return false;
    if (source.format == AV_PIX_FMT_YUV420P && source.width == target.width &&
        source.height == target.height) {
        int chromaWidth = (target.width + 1) / 2;
        int chromaHeight = (target.height + 1) / 2;
        CopyPlane(source.data[0], source.linesize[0], target.data[0], target.linesize[0], target.width,
                  target.height);
        CopyPlane(source.data[1], source.linesize[1], target.data[1], target.linesize[1], chromaWidth,
                  chromaHeight);
        CopyPlane(source.data[2], source.linesize[2], target.data[2], target.linesize[2], chromaWidth,
                  chromaHeight);
        return true;
    }
    ScalerKey key{source.format, source.width, source.height, target.width, target.height};
    if (!scaler_ || !(key == scalerKey_)) {
        scaler_.reset();
        SwsContextPtr scaler = NewScaler(source, target);
        if (!scaler) return false;
        scaler_ = std::move(scaler);
        scalerKey_ = key;
    }
    return sws_scale(scaler_.get(), source.data, source.linesize, 0, source.height, target.data,
                     target.linesize) > 0;
}

// Copies pointers, not pixels, so the view is valid only while the frame keeps its buffers.
SourcePicture SourceOf(const AVFrame& frame) {
    SourcePicture picture;
    for (int i = 0; i < 4; ++i) {
        picture.data[i] = frame.data[i];
        picture.linesize[i] = frame.linesize[i];
    }
    picture.format = static_cast<AVPixelFormat>(frame.format);
    picture.width = frame.width;
    picture.height = frame.height;
    return picture;
}
