// How many samples each audio packet of a Vorbis stream adds, from the block sizes its headers set up. The
// scan uses the count to check and stand in for the granule positions of the stream's pages without
// decoding anything.
#pragma once

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <cstdint>
#include <optional>

// The most samples one Vorbis audio packet completes: a quarter of each of two blocks of the largest size
// (8192 samples) the format allows.
inline constexpr std::int64_t kVorbisMostSamplesPerPacket = 4096;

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

  private:
    vorbis_info info;
    vorbis_comment comment;
    int headers = 0;         // header packets taken
    bool usable = true;      // every header so far was accepted
    long previousBlock = 0;  // block size of the last audio packet; 0 before the first
};
