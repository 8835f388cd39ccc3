/*
 * Turns a picture of any format swscale can read into planar 4:2:0, copying planes directly when
 * format and size already match and scaling otherwise. The scaler context is kept between calls,
 * so a run of like pictures sets it up once.
 */
#include "media_library/picture_converter.h"

#include <cstring>

namespace {

// Copies row by row because the strides may differ, leaving the padding after rowBytes untouched.
void CopyPlane(const uint8_t* source, int sourceStride, uint8_t* target, int targetStride, int rowBytes, int rows) {
    for (int row = 0; row < rows; ++row)
        std::memcpy(target + static_cast<std::ptrdiff_t>(row) * targetStride,
                    source + static_cast<std::ptrdiff_t>(row) * sourceStride, rowBytes);
}

}  // namespace

bool PictureConverter::ToI420(const SourcePicture& source, const I420Target& target) {
    if (source.width <= 0 || source.height <= 0 || target.width <= 0 || target.height <= 0) return false;
    if (source.format == AV_PIX_FMT_YUV420P && source.width == target.width && source.height == target.height) {
        // Rounded up so an odd edge keeps its chroma: a width of 321 gives 161 samples.
        int chromaWidth = (target.width + 1) / 2;
        int chromaHeight = (target.height + 1) / 2;
        CopyPlane(source.data[0], source.linesize[0], target.data[0], target.linesize[0], target.width,
                  target.height);
        CopyPlane(source.data[1], source.linesize[1], target.data[1], target.linesize[1], chromaWidth, chromaHeight);
        CopyPlane(source.data[2], source.linesize[2], target.data[2], target.linesize[2], chromaWidth, chromaHeight);
        return true;
    }
    // Bicubic, as the ffmpeg command line scales by default, so converted pictures come out as ffmpeg's do.
    SwsContext* scaler = sws_getCachedContext(scaler_.release(), source.width, source.height, source.format,
                                              target.width, target.height, AV_PIX_FMT_YUV420P, SWS_BICUBIC,
                                              nullptr, nullptr, nullptr);
    // sws_getCachedContext either reuses the released context or frees it and returns another, so
    // ownership must be given up before the call and taken back here, even when the result is
    // null.
    scaler_.reset(scaler);
    if (!scaler) return false;
    return sws_scale(scaler, source.data, source.linesize, 0, source.height, target.data, target.linesize) > 0;
}

// Borrows the frame's plane pointers without taking a reference, so the frame must stay alive and
// unchanged while the picture is in use.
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
