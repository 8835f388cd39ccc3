#include "media_library/audio_codecs/pcm_converter.h"

#include <utility>

extern "C" {
#include <libswresample/swresample.h>
}

namespace {

constexpr int kMaxRateRatio = 256;

}  // namespace

AVChannelLayout WaveChannelLayout(int channels) {
    AVChannelLayout layout{};
    uint64_t mask = 0;
    if (channels == 1)
        mask = AV_CH_LAYOUT_MONO;
    else if (channels == 2)
        mask = AV_CH_LAYOUT_STEREO;
    else
        mask = DefaultChannelMask(channels);
    if (mask != 0)
        av_channel_layout_from_mask(&layout, mask);
    else
        av_channel_layout_default(&layout, channels);
    return layout;
}

PcmConverter::PcmConverter() = default;

PcmConverter::~PcmConverter() {
    av_channel_layout_uninit(&outLayout_);
    av_channel_layout_uninit(&inLayout_);
}

void PcmConverter::SetTarget(int sampleRate, int channels) {
    targetRate_ = sampleRate > 0 ? sampleRate : 0;
    targetChannels_ = channels > 0 ? channels : 0;
    Reset();
}

void PcmConverter::Reset() {
    swr_.reset();
    outRate_ = 0;
    outChannels_ = 0;
    av_channel_layout_uninit(&outLayout_);
    av_channel_layout_uninit(&inLayout_);
    inFormat_ = AV_SAMPLE_FMT_NONE;
    inRate_ = 0;
}

std::vector<int16_t> PcmConverter::Take() {
    return std::exchange(samples_, {});
}

bool PcmConverter::Configure(AVSampleFormat format, const AVChannelLayout& layout, int sampleRate) {
    if (swr_ && format == inFormat_ && sampleRate == inRate_ &&
        av_channel_layout_compare(&layout, &inLayout_) == 0)
        return true;
    if (swr_) Drain();
    swr_.reset();
    // libswresample's filter bank grows with the ratio of the rates: a rate a damaged header names is refused
    // before a resampler is built for it.
    if (sampleRate <= 0 || sampleRate > kPcmMaxSampleRate || layout.nb_channels <= 0) return false;

    if (!HasFormat()) {
        outRate_ = targetRate_ ? targetRate_ : sampleRate;
        outChannels_ = targetChannels_ ? targetChannels_ : layout.nb_channels;
        av_channel_layout_uninit(&outLayout_);
        // Same channel count: keep the source's speakers so nothing is remixed.
        if (outChannels_ == layout.nb_channels)
            av_channel_layout_copy(&outLayout_, &layout);
        else
            outLayout_ = WaveChannelLayout(outChannels_);
    }
    // Rates far apart make libswresample's filter bank (lowering the rate) or its output (raising it) grow
    // with their ratio; the rates of real audio (8 kHz to 768 kHz) are at most 96 times apart.
    if (outRate_ / sampleRate > kMaxRateRatio || sampleRate / outRate_ > kMaxRateRatio) return false;
    AVChannelLayout inLayout{};
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC && layout.nb_channels != outLayout_.nb_channels)
        inLayout = WaveChannelLayout(layout.nb_channels);
    else
        av_channel_layout_copy(&inLayout, &layout);

    SwrContext* s = nullptr;
    int err = swr_alloc_set_opts2(&s, &outLayout_, AV_SAMPLE_FMT_S16, outRate_, &inLayout, format, sampleRate,
                                  0, nullptr);
    av_channel_layout_uninit(&inLayout);
    SwrContextPtr made(s);
    if (err < 0 || !made) return false;
    if (swr_init(made.get()) < 0) return false;
    swr_ = std::move(made);
    inFormat_ = format;
    inRate_ = sampleRate;
    av_channel_layout_uninit(&inLayout_);
    av_channel_layout_copy(&inLayout_, &layout);
    return true;
}

bool PcmConverter::Push(const uint8_t* const* planes, int samples, AVSampleFormat format,
                        const AVChannelLayout& layout, int sampleRate) {
    if (samples <= 0) return true;
    if (!Configure(format, layout, sampleRate)) return false;
    const int room = swr_get_out_samples(swr_.get(), samples);
    if (room < 0) return false;
    const size_t used = samples_.size();
    samples_.resize(used + static_cast<size_t>(room) * outChannels_);
    uint8_t* out = reinterpret_cast<uint8_t*>(samples_.data() + used);
    const int got = swr_convert(swr_.get(), &out, room, const_cast<const uint8_t**>(planes), samples);
    samples_.resize(used + static_cast<size_t>(got > 0 ? got : 0) * outChannels_);
    return got >= 0;
}

void PcmConverter::Drain() {
    for (;;) {
        const int room = swr_get_out_samples(swr_.get(), 0);
        if (room <= 0) return;
        const size_t used = samples_.size();
        samples_.resize(used + static_cast<size_t>(room) * outChannels_);
        uint8_t* out = reinterpret_cast<uint8_t*>(samples_.data() + used);
        const int got = swr_convert(swr_.get(), &out, room, nullptr, 0);
        samples_.resize(used + static_cast<size_t>(got > 0 ? got : 0) * outChannels_);
        if (got <= 0) return;
    }
}

void PcmConverter::Flush() {
    if (swr_) Drain();
    // A flushed converter cannot take more input; the next push makes a new one for the same output format.
    swr_.reset();
}
