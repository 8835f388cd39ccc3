// The path of video that the video codec object decodes: each packet goes in as a compressed frame, and the
// pictures come out as the codec gives them (it may hold some back: reordering, frame threads).
//
// Streams stored in decode order (B-frames from AVI) put packets in whose times run in decode order; the
// pictures come out in display order. Each picture leaving the codec takes the earliest start among the
// packets put in and not given out yet, so that the pictures' times only rise and fill the display slots in
// order.
#pragma once

#include <queue>
#include <vector>

#include "delivery/video_decoding_path.h"

class CodecPath final : public VideoDecodingPath {
  public:
    // `codec` has been given the stream's format and begun; `header` gives the size of the stream's pictures.
    // The first packet after `decoderResetPending` was set carries the discontinuity mark and clears it.
    CodecPath(ComPtr<IKrellVideoCodec> codec, const BITMAPINFOHEADER& header,
              VARIANT_BOOL& decoderResetPending)
        : codec_(std::move(codec)), header_(header), decoderResetPending_(decoderResetPending) {}

    std::optional<DecodedFrame> Decode(const VideoPacket& packet) override;
    DecodedFrame Drain() override;
    void Reposition() override;
    ComPtr<IKrellVideoCodecDiscard> PictureDiscard() const override {
        return codec_.As<IKrellVideoCodecDiscard>();
    }
    const BITMAPINFOHEADER& PictureHeader() const override { return header_; }

  private:
    // The picture the codec gives next, stamped with the earliest pending slot; null when it gives none.
    ComPtr<IKrellUncompressedVideoFrame> TakePicture();

    ComPtr<IKrellVideoCodec> codec_;
    BITMAPINFOHEADER header_;
    VARIANT_BOOL& decoderResetPending_;
    // The end of the stream has been given to the codec (cleared when packets come again, and by a
    // reposition), so that it drains once.
    bool videoCodecDrained = false;
    // Start times (ms) of the packets put in whose pictures have not come out yet, earliest first.
    std::priority_queue<double, std::vector<double>, std::greater<>> pendingStarts;
};
