#include "media_library/audio_codecs/audio_decoder_speex.h"

#include <speex/speex_callbacks.h>
#include <speex/speex_header.h>

#include <limits>
#include <span>

#include "media_objects/codec_private_layouts.h"
#include "media_objects/pcm_header.h"

std::unique_ptr<SpeexPacketDecoder> SpeexPacketDecoder::Create(const BYTE* header, size_t size) {
    if (!codec_private::IsSpeexHeaderBlock(std::span<const BYTE>(header, size)) ||
        size > static_cast<size_t>(std::numeric_limits<int>::max()))
        return nullptr;
    // libspeex reads the header (it takes the bytes as writable, but only reads them); it refuses a short
    // header or an unknown mode and reads more than two channels as two.
    SpeexHeader* parsed = speex_packet_to_header(const_cast<char*>(reinterpret_cast<const char*>(header)),
                                                 static_cast<int>(size));
    if (!parsed) return nullptr;
    const int rate = parsed->rate;
    const int mode = parsed->mode;
    const int channels = parsed->nb_channels;
    const int frames = parsed->frames_per_packet;
    speex_header_free(parsed);
    if (rate <= 0 || rate > kPcmMaxSampleRate || frames < 0 ||
        frames > codec_private::kSpeexMaxFramesPerPacket)
        return nullptr;

    std::unique_ptr<SpeexPacketDecoder> d(new SpeexPacketDecoder());
    d->mode_ = mode;
    d->rate_ = rate;
    d->channels_ = channels;
    d->framesPerPacket_ = frames == 0 ? 1 : frames;  // a header that says 0 means one, as speexdec reads it
    speex_bits_init(&d->bits_);
    d->bitsOpen_ = true;
    if (!d->Open()) return nullptr;
    // Room for the packet's frames, each with a second channel of room for the stereo decoder.
    d->frame_.resize(static_cast<size_t>(d->frameSize_) * 2 * static_cast<size_t>(d->framesPerPacket_));
    return d;
}

bool SpeexPacketDecoder::Open() {
    Close();
    state_ = speex_decoder_init(speex_lib_get_mode(mode_));
    if (!state_) return false;
    int off = 0;
    speex_decoder_ctl(state_, SPEEX_SET_ENH, &off);
    int sampleRate = rate_;
    speex_decoder_ctl(state_, SPEEX_SET_SAMPLING_RATE, &sampleRate);
    int frameSize = 0;
    speex_decoder_ctl(state_, SPEEX_GET_FRAME_SIZE, &frameSize);
    if (frameSize <= 0 || (frameSize_ != 0 && frameSize != frameSize_)) return false;
    frameSize_ = frameSize;
    if (channels_ == 2) {
        stereo_ = speex_stereo_state_init();
        if (!stereo_) return false;
        SpeexCallback callback{};
        callback.callback_id = SPEEX_INBAND_STEREO;
        callback.func = speex_std_stereo_request_handler;
        callback.data = stereo_;
        speex_decoder_ctl(state_, SPEEX_SET_HANDLER, &callback);
    }
    return true;
}

void SpeexPacketDecoder::Close() {
    if (stereo_) speex_stereo_state_destroy(stereo_);
    stereo_ = nullptr;
    if (state_) speex_decoder_destroy(state_);
    state_ = nullptr;
}

SpeexPacketDecoder::~SpeexPacketDecoder() {
    Close();
    if (bitsOpen_) speex_bits_destroy(&bits_);
}

bool SpeexPacketDecoder::Feed(const BYTE* packet, size_t size, PcmConverter& out) {
    if (size == 0 || !state_) return true;
    // libspeex keeps the packet in a buffer of its own that grows to the packet's size.
    if (size > static_cast<size_t>(std::numeric_limits<int>::max())) return true;
    speex_bits_read_from(&bits_, const_cast<char*>(reinterpret_cast<const char*>(packet)),
                         static_cast<int>(size));
    // The packet's frames are collected and handed on together.
    const size_t frameSamples = static_cast<size_t>(frameSize_) * static_cast<size_t>(channels_);
    int frames = 0;
    for (; frames < framesPerPacket_; ++frames) {
        spx_int16_t* frame = frame_.data() + static_cast<size_t>(frames) * frameSamples;
        // -1: the packet ends here; -2: a damaged frame; bits read past the end: damaged too.
        if (speex_decode_int(state_, &bits_, frame) != 0 || speex_bits_remaining(&bits_) < 0) break;
        if (channels_ == 2) speex_decode_stereo_int(frame, frameSize_, stereo_);
    }
    if (frames == 0) return true;
    AVChannelLayout layout = WaveChannelLayout(channels_);
    const uint8_t* planes[1] = {reinterpret_cast<const uint8_t*>(frame_.data())};
    out.Push(planes, frames * frameSize_, AV_SAMPLE_FMT_S16, layout, rate_);
    av_channel_layout_uninit(&layout);
    return true;
}

void SpeexPacketDecoder::Restart() {
    // A new decoder rather than SPEEX_RESET_STATE, which leaves part of the wide-band decoder's memory as it
    // was: a stream read again from a place must decode as it did the first time. Without memory for it the
    // decoder stays closed and the packets until the next restart are passed over.
    Open();
    speex_bits_reset(&bits_);
}
