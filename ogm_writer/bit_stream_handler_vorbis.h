// Vorbis stream handler: the three header packets from byte 2, two Xiph-laced sizes and the packets back to
// back; granule positions from the packets' time stamps at the stream's sample rate.
#pragma once

#include <utility>

#include "ogm_writer/bit_stream_handler_base.h"

class BitStreamHandlerVorbis : public BitStreamHandlerBase {
  public:
    double GranuleToTime(std::int64_t granule) const override;
    // The base copy, then the three header packets are located in it; false when the block breaks the layout.
    bool SetCodecPrivate(const BYTE* bytes, std::size_t length) override;
    std::unique_ptr<ogg::packet> NextHeaderPacket() override;
    // Granule position = sample rate x last valid time stamp / 1000, to the nearest sample.
    std::unique_ptr<ogg::packet> MakeDataPacket(IKrellMediaData* media) override;
    void SetSampleRate(std::int32_t samplesPerSecond) { sampleRate_ = samplesPerSecond; }

    std::size_t HeaderPacketCount() const { return headers_.size(); }

  private:
    // (offset into the codec-private copy, length) of each header packet.
    std::vector<std::pair<std::size_t, std::size_t>> headers_;
    std::int32_t sampleRate_ = 0;
};
