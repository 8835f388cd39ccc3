// How many samples each audio packet of a Vorbis stream adds, from the block sizes its headers set up. The
// scan uses the count to check and stand in for the granule positions of the stream's pages without
// decoding anything.
#pragma once

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <cstdint>
#include <optional>
#include <span>

// The most samples one Vorbis audio packet completes: a quarter of each of two blocks of the largest size
// (8192 samples) the format allows.
inline constexpr std::int64_t kVorbisMostSamplesPerPacket = 4096;

// Whether a Vorbis audio packet is silent whatever the setup: one byte holds its packet type, mode and
// window bits and not the least floor curve of a channel (a floor 1 curve starts with a flag and two
// amplitudes of six bits or more; floor 0, which no encoder writes, is not looked at), so every channel
// decodes to zero. libvorbis writes digital silence so,
// and so are the lead-in packets ogmmerge puts in front of a Vorbis stream it delays.
inline bool IsSilentVorbisPacket(std::span<const std::uint8_t> packet) {
    return packet.size() == 1 && (packet[0] & 1) == 0;
}

class VorbisPacketSamples {
  public:
    VorbisPacketSamples();
    ~VorbisPacketSamples();
    VorbisPacketSamples(const VorbisPacketSamples&) = delete;
    VorbisPacketSamples& operator=(const VorbisPacketSamples&) = delete;

    // Takes the stream's header packets in order (identification, comment, setup); a packet libvorbis
    // refuses leaves the count unusable.
    void TakeHeader(ogg_packet* packet);
    // The samples the audio packet `packet` completes: a block overlaps half of the one before it, so a
    // packet adds a quarter of its block size and a quarter of the previous one's, and the first adds none.
    // Nothing before all three headers were taken, or for a packet whose mode the setup does not name.
    std::optional<std::int64_t> Samples(ogg_packet* packet);
    // Whether the last packet Samples took is a long block of a stream with two block sizes.
    bool LastBlockIsLong() const { return lastLong; }

  private:
    vorbis_info info;
    vorbis_comment comment;
    int headers = 0;         // header packets taken
    bool usable = true;      // every header so far was accepted
    long previousBlock = 0;  // block size of the last audio packet; 0 before the first
    bool lastLong = false;   // the last audio packet is a long block
};
