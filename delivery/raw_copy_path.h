// The path of uncompressed video (RGB and IYUV): each packet is copied into a picture frame.
#pragma once

#include "delivery/video_decoding_path.h"

class RawCopyPath final : public VideoDecodingPath {
  public:
    // `header` describes the stream's pictures (a negative height is a top-down picture); `bitCount` is the
    // depth the stream header names.
    RawCopyPath(const BITMAPINFOHEADER& header, std::int32_t bitCount, LONG aspectX, LONG aspectY)
        : header_(header), bitCount_(bitCount), aspectX_(aspectX), aspectY_(aspectY) {}

    std::optional<DecodedFrame> Decode(const VideoPacket& packet) override;
    const BITMAPINFOHEADER& PictureHeader() const override { return header_; }

  private:
    BITMAPINFOHEADER header_;
    std::int32_t bitCount_;
    LONG aspectX_, aspectY_;
};
