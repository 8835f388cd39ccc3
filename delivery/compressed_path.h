// The path while CompressedVideo is on. Video that the codec object decodes is delivered as its packets, in
// compressed frames; pictures that only the raw copy or a decompressor can make cannot be given out
// compressed, so such a stream reads as ended.
#pragma once

#include "delivery/video_decoding_path.h"

class CompressedPath final : public VideoDecodingPath {
  public:
    // `picturePath` is the path chosen at open (it outlives this one); `codecStream` says whether it is the
    // codec object's. The first frame made after `decoderResetPending` was set carries the discontinuity
    // mark and clears it.
    CompressedPath(VideoDecodingPath& picturePath, bool codecStream, VARIANT_BOOL& decoderResetPending)
        : picturePath_(picturePath), codecStream_(codecStream), decoderResetPending_(decoderResetPending) {}

    std::optional<DecodedFrame> Decode(const VideoPacket& packet) override;
    bool TakesEmptyPackets() const override { return codecStream_; }
    const BITMAPINFOHEADER& PictureHeader() const override { return picturePath_.PictureHeader(); }

  private:
    VideoDecodingPath& picturePath_;
    bool codecStream_;
    VARIANT_BOOL& decoderResetPending_;
};

// The packet in a compressed frame: its time, its key flag and, once after a reposition, the discontinuity
// mark that tells a decoder to reset. Nothing when the packet is too large for a frame; an empty pointer
// when the frame cannot be made.
std::optional<ComPtr<IKrellCompressedVideoFrame>> NewCompressedFrame(const VideoPacket& packet,
                                                                     VARIANT_BOOL& decoderResetPending);
