// Codec handlers of the output streams. A handler knows what the page layer cannot: the header packets a
// stream starts with (from the encoder's codec-private block), the granule position of each data packet, and
// the time of a granule position, by which the pages of several streams are interleaved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "media_objects/media_data.h"
#include "ogm_writer/ogg_packet.h"

class BitStreamHandlerBase {
  public:
    BitStreamHandlerBase() = default;
    virtual ~BitStreamHandlerBase() = default;
    BitStreamHandlerBase(const BitStreamHandlerBase&) = delete;
    BitStreamHandlerBase& operator=(const BitStreamHandlerBase&) = delete;

    // Forgets the codec-private copy, the packet count and the last time stamp.
    virtual void Reset();
    // Milliseconds at the end of the unit a granule position stands for.
    virtual double GranuleToTime(std::int64_t granule) const;
    // Starts afresh (Reset) with a copy of the codec-private block; false for missing or empty data.
    virtual bool SetCodecPrivate(const BYTE* bytes, std::size_t length);
    // The next header packet, or null when there is none left.
    virtual std::unique_ptr<ogg::packet> NextHeaderPacket();
    // A data packet pointing at the media object's buffer, not copying it (the packet is valid while the
    // object and its buffer are), or null (no object, no memory, or, in a derived handler, a unit that cannot
    // be stamped). Remembers a valid, non-negative time stamp.
    virtual std::unique_ptr<ogg::packet> MakeDataPacket(IKrellMediaData* media);

    // Number of packets made so far (the number of the next one).
    std::uint32_t PacketCount() const { return packetCount_; }
    double LastTimeStamp() const { return lastTimeStamp_; }

  protected:
    // A packet copying `size` bytes at `data`, numbered by the packet count; the first packet of a stream
    // carries the beginning-of-stream flag. Null when the copy cannot be allocated.
    std::unique_ptr<ogg::packet> MakePacket(const BYTE* data, std::size_t size);
    // Numbers `packet` by the packet count, as MakePacket does, and counts it.
    void Number(ogg::packet& packet);

    std::size_t Remaining() const { return codecPrivate_.size() - readPosition_; }
    const BYTE* ReadPointer() const { return codecPrivate_.data() + readPosition_; }
    const BYTE* CodecPrivateStart() const { return codecPrivate_.data(); }
    bool HasCodecPrivate() const { return !codecPrivate_.empty(); }
    void Advance(std::size_t n) { readPosition_ += n; }

  private:
    std::vector<BYTE> codecPrivate_;
    std::size_t readPosition_ = 0;
    std::uint32_t packetCount_ = 0;
    double lastTimeStamp_ = 0.0;
};
