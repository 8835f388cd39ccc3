// Vorbis encoding with libvorbisenc (VBR): interleaved 16-bit samples in WAVE channel order in, Vorbis
// packets with their end granule positions out.
#pragma once

#include <vorbis/codec.h>

#include <cstdint>
#include <deque>
#include <vector>

struct VorbisPacket {
    std::vector<uint8_t> bytes;
    int64_t granulePosition = 0;  // samples up to the end of this packet
    bool endOfStream = false;
};

class VorbisEncoder {
  public:
    VorbisEncoder() = default;
    ~VorbisEncoder();
    VorbisEncoder(const VorbisEncoder&) = delete;
    VorbisEncoder& operator=(const VorbisEncoder&) = delete;

    // Quality -0.1 to 1.0. False when libvorbisenc has no mode for the rate and channel count.
    bool Begin(int sampleRate, int channels, float quality);
    void End();
    bool Running() const { return running_; }
    int SampleRate() const { return sampleRate_; }
    int Channels() const { return channels_; }
    long NominalBitRate() const { return running_ ? info_.bitrate_nominal : 0; }

    // The identification, comment and setup packets made by Begin.
    const std::vector<std::vector<uint8_t>>& Headers() const { return headers_; }

    // `frames` sample frames of Channels() interleaved samples each. Ignored after Finish.
    void Write(const int16_t* samples, size_t frames);
    // Ends the stream: every remaining packet becomes available, the last marked end-of-stream.
    void Finish();
    bool Finished() const { return finished_; }

    bool HasPacket() const { return !packets_.empty(); }
    VorbisPacket TakePacket();

  private:
    void Collect();

    bool running_ = false;
    bool finished_ = false;
    int sampleRate_ = 0;
    int channels_ = 0;
    vorbis_info info_{};
    vorbis_comment comment_{};
    vorbis_dsp_state dsp_{};
    vorbis_block block_{};
    std::vector<std::vector<uint8_t>> headers_;
    std::deque<VorbisPacket> packets_;
};
