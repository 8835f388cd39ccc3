// The path of a video stream that nothing decodes, opened at the host's request so that its other streams and
// its stored packets can be read. It makes no pictures; the compressed path over it gives the packets out as
// they are stored, as it does for a stream the codec object decodes.
#pragma once

#include "delivery/video_decoding_path.h"

class UndecodableVideoPath final : public VideoDecodingPath {
  public:
    // `header` describes the stream as stored (size, FOURCC); the path keeps a copy.
    explicit UndecodableVideoPath(const BITMAPINFOHEADER& header) : header_(header) {}

    // No picture: the stream reads as ended (ReadVideo refuses before it comes here).
    std::optional<DecodedFrame> Decode(const VideoPacket&) override { return DecodedFrame{}; }
    const BITMAPINFOHEADER& PictureHeader() const override { return header_; }

  private:
    BITMAPINFOHEADER header_;
};
