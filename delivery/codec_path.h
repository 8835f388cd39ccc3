// The path of video that the video codec object decodes: each packet goes in as a compressed frame, and the
// pictures come out as the codec gives them (it may hold some back: reordering, frame threads).
#pragma once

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
    void Reposition() override { videoCodecDrained = false; }
    ComPtr<IKrellVideoCodecDiscard> PictureDiscard() const override {
        return codec_.As<IKrellVideoCodecDiscard>();
    }
    const BITMAPINFOHEADER& PictureHeader() const override { return header_; }

  private:
    ComPtr<IKrellVideoCodec> codec_;
    BITMAPINFOHEADER header_;
    VARIANT_BOOL& decoderResetPending_;
    // The end of the stream has been given to the codec (cleared when packets come again, and by a
    // reposition), so that it drains once.
    bool videoCodecDrained = false;
};
