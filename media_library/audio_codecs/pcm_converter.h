// The last stage of the audio decoder: decoded samples of any layout, rate and sample format in, 16-bit
// interleaved PCM at the asked rate and channel count out (libswresample), plus the WAVEFORMATEX that heads
// every decoded buffer.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include "media_library/libav_handles.h"
#include "media_objects/pcm_header.h"

// The channel layout of `channels` channels in WAVE order: the usual layout for 1 to 8 channels (the speakers
// of DefaultChannelMask where that mask names as many), unspecified order above.
AVChannelLayout WaveChannelLayout(int channels);

// Converts pushed samples into one growing block of interleaved 16-bit samples. The output rate and channel
// count are fixed by the first push after construction or Reset: the target given to SetTarget, or where a
// target value is 0, the first input's. A change of input format mid-stream flushes the converter and goes on
// with a new one, keeping the output format.
class PcmConverter {
  public:
    PcmConverter();
    ~PcmConverter();
    PcmConverter(const PcmConverter&) = delete;
    PcmConverter& operator=(const PcmConverter&) = delete;

    // 0 for either value follows the input. Forgets the current converter (its delayed samples are dropped).
    void SetTarget(int sampleRate, int channels);
    // Forgets converter and output format; the collected samples stay until Take.
    void Reset();

    // `planes` as libavutil lays out samples of `format` (one pointer for packed formats). False when the
    // converter cannot be set up for this input (nothing is added then).
    bool Push(const uint8_t* const* planes, int samples, AVSampleFormat format, const AVChannelLayout& layout,
              int sampleRate);
    // Adds what the converter still holds (resampling delay).
    void Flush();

    bool HasFormat() const { return outRate_ > 0; }
    int OutputRate() const { return outRate_; }
    int OutputChannels() const { return outChannels_; }
    // Interleaved samples collected so far; the caller takes them with Take.
    const std::vector<int16_t>& Samples() const { return samples_; }
    std::vector<int16_t> Take();

  private:
    bool Configure(AVSampleFormat format, const AVChannelLayout& layout, int sampleRate);
    void Drain();

    SwrContextPtr swr_;
    int targetRate_ = 0;
    int targetChannels_ = 0;
    int outRate_ = 0;
    int outChannels_ = 0;
    AVChannelLayout outLayout_{};
    // Input format the current converter was made for.
    AVSampleFormat inFormat_ = AV_SAMPLE_FMT_NONE;
    AVChannelLayout inLayout_{};
    int inRate_ = 0;
    std::vector<int16_t> samples_;
};
