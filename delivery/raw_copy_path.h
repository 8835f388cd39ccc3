// The path of uncompressed video (RGB and IYUV): each packet is copied into a picture frame.
#pragma once

#include <cstddef>

#include "delivery/video_decoding_path.h"

// How the pixels of one raw RGB packet are laid out: the depth and the bytes from one stored row to the next.
struct RawRgbLayout {
    std::int32_t bits = 0;  // 16, 24 or 32; 0 when no depth fits
    std::size_t stride = 0;
};

// The layout of a raw RGB packet of `packetSize` bytes holding exactly one picture of `rows` rows of `width`
// pixels, rows packed or padded to 4 bytes as in a DIB; none when no layout gives that size. The named depth
// is tried first; a stream header naming 24 bits may also hold 16 or 32 (ogmmerge writes 24 for every raw
// RGB stream), so the packet size tells the depth.
std::optional<RawRgbLayout> ExactRawRgbLayout(std::int32_t namedBits, std::int64_t width, std::int64_t rows,
                                              std::uint64_t packetSize);
// The layout to read a packet with: the exact one, else the named depth with DIB rows when the packet is long
// enough to hold them (packed rows when not); no depth when the named one is none of 16, 24, 32.
RawRgbLayout RawRgbLayoutOf(std::int32_t namedBits, std::int64_t width, std::int64_t rows,
                            std::uint64_t packetSize);

class RawCopyPath final : public VideoDecodingPath {
  public:
    // `header` describes the stream's pictures: a positive height is a bottom-up picture (the DIB
    // convention), a negative one a top-down picture. `bitCount` is the depth the stream header names.
    RawCopyPath(const BITMAPINFOHEADER& header, std::int32_t bitCount, LONG aspectX, LONG aspectY)
        : header_(header), bitCount_(bitCount), aspectX_(aspectX), aspectY_(aspectY) {}

    std::optional<DecodedFrame> Decode(const VideoPacket& packet) override;
    const BITMAPINFOHEADER& PictureHeader() const override { return header_; }

  private:
    BITMAPINFOHEADER header_;
    std::int32_t bitCount_;
    LONG aspectX_, aspectY_;
    std::optional<RawRgbLayout> learnedLayout_;  // from the first packet of exactly one picture
};
