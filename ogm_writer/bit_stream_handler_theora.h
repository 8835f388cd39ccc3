// Theora stream handler: header packets from (16-bit big-endian length, packet) entries; granule positions
// counted from the frames' key-frame flags: (key-frame number << shift) | frames since that key frame, where
// the shift comes from the identification header. Granule positions are timed at that header's frame rate.
#pragma once

#include <memory>

#include "ogg_codecs/ogg_codec_stream.h"
#include "ogm_writer/bit_stream_handler_base.h"

class BitStreamHandlerTheora : public BitStreamHandlerBase {
  public:
    void Reset() override;
    double GranuleToTime(std::int64_t granule) const override;
    std::unique_ptr<ogg::packet> NextHeaderPacket() override;
    // Needs an IKrellCompressedVideoFrame whose key-frame flag can be read; otherwise null.
    std::unique_ptr<ogg::packet> MakeDataPacket(IKrellMediaData* media) override;

    int GranuleShift() const { return granuleShift_; }

  private:
    std::uint32_t keyFrameNumber_ = 0;
    std::uint32_t framesSinceKeyFrame_ = 0;
    std::int32_t granuleShift_ = 0;  // of the identification header, as it gives it
    // What numbers and times the frames: made from the identification header; null until it is read.
    std::unique_ptr<OggCodecStream> theora_;
};
