// Decodes Speex packets with libspeex, one whole stored packet at a time, from the stream's 80-byte header
// (the wave format extension). The perceptual enhancer is off: the samples are the codec's own, as the
// reference decoder gives them with --no-enh. Stereo packets carry intensity-stereo side data, which
// libspeex's stereo handler turns into two channels.
#pragma once

#include <speex/speex.h>
#include <speex/speex_stereo.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "media_library/audio_codecs/pcm_converter.h"

class SpeexPacketDecoder {
  public:
    // Null when the block is not a Speex header libspeex takes, names a rate outside the rates of real audio,
    // or more frames per packet than codec_private::kSpeexMaxFramesPerPacket.
    static std::unique_ptr<SpeexPacketDecoder> Create(const BYTE* header, size_t size);
    ~SpeexPacketDecoder();
    SpeexPacketDecoder(const SpeexPacketDecoder&) = delete;
    SpeexPacketDecoder& operator=(const SpeexPacketDecoder&) = delete;

    // Decodes the frames of one packet and pushes them to `out`; a frame that does not decode ends the
    // packet there (its frames before it are kept). False when no memory could be had.
    bool Feed(const BYTE* packet, size_t size, PcmConverter& out);
    // The decoder starts over as on a new stream (its filters' memory cleared); the next packet comes from
    // another place.
    void Restart();

  private:
    SpeexPacketDecoder() = default;
    // A decoder (and stereo state) in the state of a new stream; false when libspeex has no memory for one.
    bool Open();
    void Close();

    void* state_ = nullptr;
    SpeexBits bits_{};
    bool bitsOpen_ = false;
    SpeexStereoState* stereo_ = nullptr;
    int mode_ = 0;
    int rate_ = 0;
    int channels_ = 0;
    int framesPerPacket_ = 0;
    int frameSize_ = 0;
    std::vector<spx_int16_t> frame_;  // the decoded frames of one packet
};
