// Converts pictures to planar YUV 4:2:0 (I420) with libswscale, or copies them when they are I420 already.
#pragma once

#include "media_library/libav_handles.h"

// A picture in memory that the converter reads. Rows may run bottom-up (negative line sizes). The pointers
// are borrowed for the duration of one call.
struct SourcePicture {
    const uint8_t* data[4] = {};
    int linesize[4] = {};
    AVPixelFormat format = AV_PIX_FMT_NONE;
    int width = 0;
    int height = 0;
};

// Three I420 planes to write: Y of `width` x `height`, U and V of (width + 1) / 2 x (height + 1) / 2. The
// fourth entries stay empty; libswscale reads four plane pointers whatever the format.
struct I420Target {
    uint8_t* data[4] = {};
    int linesize[4] = {};
    int width = 0;
    int height = 0;
};

class PictureConverter {
  public:
    // Writes `source` into `target`. A YUV420P source of the target's size is copied byte for byte; anything
    // else (other pixel formats, full-range YUV, other sizes) goes through libswscale. False when libswscale
    // cannot convert the source format.
    bool ToI420(const SourcePicture& source, const I420Target& target);

  private:
    struct ScalerKey {
        AVPixelFormat format = AV_PIX_FMT_NONE;
        int sourceWidth = 0, sourceHeight = 0, targetWidth = 0, targetHeight = 0;
        bool operator==(const ScalerKey&) const = default;
    };
    // Kept while source format and sizes stay the same.
    SwsContextPtr scaler_;
    ScalerKey scalerKey_;
};

// The source view of a decoded frame.
SourcePicture SourceOf(const AVFrame& frame);
