#include "media_library/audio_codecs/audio_decoder_libav.h"

#include <cstring>
#include <limits>
#include <span>

extern "C" {
#include <libavformat/avformat.h>
}

#include "media_library/libav_decode_loop.h"
#include "media_objects/codec_private_layouts.h"

namespace {

constexpr GUID kSubtypeIeeeFloat{
    0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr WORD kWaveFormatIeeeFloat = 0x0003;
// Runs of PCM-like samples are sent in packets of at most about this many bytes.
constexpr size_t kRunBytes = 65536;

AVCodecID PcmCodec(int bits, bool isFloat) {
    if (isFloat)
        return bits == 64 ? AV_CODEC_ID_PCM_F64LE : bits == 32 ? AV_CODEC_ID_PCM_F32LE : AV_CODEC_ID_NONE;
    switch (bits) {
        case 8:
            return AV_CODEC_ID_PCM_U8;
        case 16:
            return AV_CODEC_ID_PCM_S16LE;
        case 24:
            return AV_CODEC_ID_PCM_S24LE;
        case 32:
            return AV_CODEC_ID_PCM_S32LE;
        default:
            return AV_CODEC_ID_NONE;
    }
}

// Hands each decoded frame to the PCM converter.
auto PushTo(PcmConverter& out) {
    return [&out](const AVFrame* f) {
        out.Push(f->extended_data, f->nb_samples, static_cast<AVSampleFormat>(f->format), f->ch_layout,
                 f->sample_rate);
    };
}

}  // namespace

std::unique_ptr<LibavAudioDecoder> LibavAudioDecoder::Create(const WAVEFORMATEX& format, const BYTE* extra,
                                                             size_t extraSize) {
    std::unique_ptr<LibavAudioDecoder> d(new LibavAudioDecoder());
    d->format_ = format;
    d->extra_.assign(extra, extra + extraSize);
    d->frame_.reset(av_frame_alloc());
    d->packet_.reset(av_packet_alloc());
    if (!d->frame_ || !d->packet_) return nullptr;

    // Opus and FLAC from Ogg: the extension holds the stream's first header packet and each slice is one
    // packet. The decoders set themselves up from the header: libopus from OpusHead (its channel mapping,
    // and its output gain, applied as the reference decoder applies it), FLAC from STREAMINFO.
    const std::span<const BYTE> block(extra, extraSize);
    if (format.wFormatTag == WAVE_FORMAT_OPUS && codec_private::IsOpusHeadBlock(block)) {
        d->framing_ = Framing::Packets;
        if (!d->OpenDecoder(AV_CODEC_ID_OPUS)) return nullptr;
        return d;
    }
    if (format.wFormatTag == WAVE_FORMAT_FLAC && codec_private::IsFlacMappingBlock(block)) {
        if (extraSize < codec_private::kFlacMappingPacketSize) return nullptr;
        d->framing_ = Framing::Packets;
        d->extra_.assign(extra + codec_private::kFlacStreamInfoOffset,
                         extra + codec_private::kFlacStreamInfoOffset + codec_private::kFlacStreamInfoSize);
        if (!d->OpenDecoder(AV_CODEC_ID_FLAC)) return nullptr;
        return d;
    }

    AVCodecID id = AV_CODEC_ID_NONE;
    const int bits = format.wBitsPerSample;
    switch (format.wFormatTag) {
        case WAVE_FORMAT_PCM:
            id = PcmCodec(bits, false);
            d->framing_ = Framing::Runs;
            break;
        case kWaveFormatIeeeFloat:
            id = PcmCodec(bits, true);
            d->framing_ = Framing::Runs;
            break;
        case WAVE_FORMAT_EXTENSIBLE: {
            WAVEFORMATEXTENSIBLE x;
            if (extraSize < sizeof(x) - sizeof(WAVEFORMATEX)) return nullptr;
            std::memcpy(reinterpret_cast<BYTE*>(&x) + sizeof(WAVEFORMATEX), extra,
                        sizeof(x) - sizeof(WAVEFORMATEX));
            if (x.SubFormat == KSDATAFORMAT_SUBTYPE_PCM)
                id = PcmCodec(bits, false);
            else if (x.SubFormat == kSubtypeIeeeFloat)
                id = PcmCodec(bits, true);
            d->framing_ = Framing::Runs;
            break;
        }
        case WAVE_FORMAT_ALAW:
            id = AV_CODEC_ID_PCM_ALAW;
            d->framing_ = Framing::Runs;
            break;
        case WAVE_FORMAT_MULAW:
            id = AV_CODEC_ID_PCM_MULAW;
            d->framing_ = Framing::Runs;
            break;
        case WAVE_FORMAT_ADPCM:
            id = AV_CODEC_ID_ADPCM_MS;
            d->framing_ = Framing::Blocks;
            break;
        case WAVE_FORMAT_IMA_ADPCM:
            id = AV_CODEC_ID_ADPCM_IMA_WAV;
            d->framing_ = Framing::Blocks;
            break;
        case WAVE_FORMAT_GSM610:
            id = AV_CODEC_ID_GSM_MS;
            d->framing_ = Framing::Blocks;
            // GSM 6.10 as stored in wave files: two frames packed into 65 bytes, 320 samples.
            if (d->format_.nBlockAlign == 0) d->format_.nBlockAlign = 65;
            if (d->format_.nChannels == 0) d->format_.nChannels = 1;
            break;
        case WAVE_FORMAT_MPEG:
        case WAVE_FORMAT_MPEGLAYER3:
            id = AV_CODEC_ID_MP3;
            d->mpegAudio_ = true;
            d->framing_ = Framing::Parser;
            break;
        case WAVE_FORMAT_DOLBY_AC3:
            id = AV_CODEC_ID_AC3;
            d->framing_ = Framing::Parser;
            break;
        default: {
            const AVCodecTag* const tables[] = {avformat_get_riff_audio_tags(), nullptr};
            id = av_codec_get_id(tables, format.wFormatTag);
            const AvParserPtr probe(id != AV_CODEC_ID_NONE ? av_parser_init(id) : nullptr);
            if (probe) {
                d->framing_ = Framing::Parser;
            } else {
                d->framing_ = Framing::Blocks;
            }
            break;
        }
    }
    if (id == AV_CODEC_ID_NONE) return nullptr;

    if (d->framing_ == Framing::Parser) {
        d->parserContext_.reset(avcodec_alloc_context3(nullptr));
        d->parser_.reset(av_parser_init(id));
        d->parserCodec_ = id;
        if (!d->parserContext_ || !d->parser_) return nullptr;
        // Some parsers frame by codec (GSM's block size follows from it) and abort on a context without one.
        d->parserContext_->codec_type = AVMEDIA_TYPE_AUDIO;
        d->parserContext_->codec_id = id;
        if (!d->mpegAudio_ && !d->OpenDecoder(id)) return nullptr;
    } else {
        size_t block = d->format_.nBlockAlign;
        if (block == 0 && d->framing_ == Framing::Runs)
            block = static_cast<size_t>(d->format_.nChannels) * bits / 8;
        if (block == 0 || d->format_.nChannels == 0 || d->format_.nSamplesPerSec == 0) return nullptr;
        d->blockSize_ = block;
        if (!d->OpenDecoder(id)) return nullptr;
    }
    return d;
}

LibavAudioDecoder::~LibavAudioDecoder() = default;

bool LibavAudioDecoder::OpenDecoder(AVCodecID id) {
    // Opus through libopus: its decode agrees sample for sample with opusdec --no-dither, where libavcodec's
    // own Opus decoder is off by one step now and then. The own one stands in where FFmpeg has no libopus.
    const AVCodec* codec = id == AV_CODEC_ID_OPUS ? avcodec_find_decoder_by_name("libopus") : nullptr;
    if (!codec) codec = avcodec_find_decoder(id);
    if (!codec) return false;
    AvCodecContextPtr c(avcodec_alloc_context3(codec));
    if (!c) return false;
    // Parsed codecs describe themselves in their frames, packet codecs in their headers; block codecs know
    // only what the wave format says.
    if (framing_ == Framing::Blocks || framing_ == Framing::Runs) {
        c->sample_rate = static_cast<int>(format_.nSamplesPerSec);
        av_channel_layout_uninit(&c->ch_layout);
        c->ch_layout = WaveChannelLayout(format_.nChannels);
        c->block_align = format_.nBlockAlign;
        c->bits_per_coded_sample = format_.wBitsPerSample;
        c->bit_rate = static_cast<int64_t>(format_.nAvgBytesPerSec) * 8;
    }
    // The decoder gives every sample it decodes: Opus's pre-skip is cut by the reader, from the granules,
    // also when the stream is decoded again from a seek (where libavcodec would cut it once more).
    if (framing_ == Framing::Packets) c->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;
    if (!extra_.empty()) {
        c->extradata = static_cast<uint8_t*>(av_mallocz(extra_.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!c->extradata) return false;
        std::memcpy(c->extradata, extra_.data(), extra_.size());
        c->extradata_size = static_cast<int>(extra_.size());
    }
    // AC-3 fills mantissas coded with no bits with noise; drawn from a generator seeded by each frame rather
    // than by everything decoded before, it is the same whether the stream is decoded from its start or
    // from a seek.
    AVDictionary* options = nullptr;
    if (id == AV_CODEC_ID_AC3 || id == AV_CODEC_ID_EAC3) av_dict_set(&options, "cons_noisegen", "1", 0);
    const int opened = avcodec_open2(c.get(), codec, &options);
    av_dict_free(&options);
    if (opened < 0) return false;
    decoder_ = std::move(c);
    return true;
}

bool LibavAudioDecoder::Feed(const BYTE* data, size_t size, PcmConverter& out) {
    if (flushed_ || size == 0) return true;
    if (framing_ == Framing::Packets) {
        // A packet beyond what libavcodec takes in one is no packet of these codecs; it is passed over.
        if (size > static_cast<size_t>(std::numeric_limits<int>::max()) - AV_INPUT_BUFFER_PADDING_SIZE)
            return true;
        try {
            pending_.assign(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        std::memcpy(pending_.data(), data, size);
        Decode(pending_.data(), static_cast<int>(size), out);
        return true;
    }
    if (framing_ == Framing::Parser) {
        try {
            pending_.assign(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        std::memcpy(pending_.data(), data, size);
        const uint8_t* p = pending_.data();
        // Slices stay far below INT_MAX: the component reads at most a few kilobytes at a time, and larger
        // inputs are cut here.
        size_t left = size;
        while (left > 0) {
            uint8_t* frame = nullptr;
            int frameSize = 0;
            const int step = left > (1 << 20) ? (1 << 20) : static_cast<int>(left);
            const int used = av_parser_parse2(parser_.get(), parserContext_.get(), &frame, &frameSize, p,
                                              step, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
            if (used < 0) break;
            p += used;
            left -= static_cast<size_t>(used);
            if (frameSize > 0) Decode(frame, frameSize, out);
            if (used == 0 && frameSize == 0) break;
        }
        return true;
    }

    try {
        pending_.insert(pending_.end(), data, data + size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    size_t pos = 0;
    while (pending_.size() - pos >= blockSize_) {
        size_t n = blockSize_;
        if (framing_ == Framing::Runs) {
            const size_t blocks = (pending_.size() - pos) / blockSize_;
            const size_t maxBlocks = kRunBytes / blockSize_ > 0 ? kRunBytes / blockSize_ : 1;
            n = (blocks < maxBlocks ? blocks : maxBlocks) * blockSize_;
        }
        Decode(pending_.data() + pos, static_cast<int>(n), out);
        pos += n;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pos));
    return true;
}

void LibavAudioDecoder::Decode(const uint8_t* data, int size, PcmConverter& out) {
    if (!decoder_) {
        if (!mpegAudio_ || size < 4 || data[0] != 0xFF || (data[1] & 0xE0) != 0xE0) return;
        const int layer = 4 - ((data[1] >> 1) & 3);
        const AVCodecID id = layer == 1 ? AV_CODEC_ID_MP1 : layer == 2 ? AV_CODEC_ID_MP2 : AV_CODEC_ID_MP3;
        if (layer > 3 || !OpenDecoder(id)) return;
    }
    packet_->data = const_cast<uint8_t*>(data);
    packet_->size = size;
    // A packet the decoder refuses is damaged; the stream goes on with the next one.
    DecodePacket(decoder_.get(), packet_.get(), frame_.get(), PushTo(out));
    av_packet_unref(packet_.get());
}

void LibavAudioDecoder::Restart() {
    // A parser has no reset of its own; a new one costs next to nothing (without memory for it the old one
    // goes on).
    if (parser_) {
        if (AVCodecParserContext* fresh = av_parser_init(parserCodec_)) parser_.reset(fresh);
    }
    // The decoder is opened afresh rather than flushed: a flush leaves some decoders' overlap buffers and
    // dither state as they were, and a stream read again from its start must decode as it did the first
    // time. Opening one costs little (the codec's tables are built once per process). MPEG audio opens its
    // decoder again at the next frame.
    if (decoder_) {
        const AVCodecID id = decoder_->codec_id;
        decoder_.reset();
        if (!mpegAudio_) OpenDecoder(id);
    }
    pending_.clear();
    flushed_ = false;
}

void LibavAudioDecoder::Flush(PcmConverter& out) {
    if (flushed_) return;
    if (framing_ == Framing::Parser) {
        uint8_t* frame = nullptr;
        int frameSize = 0;
        av_parser_parse2(parser_.get(), parserContext_.get(), &frame, &frameSize, nullptr, 0, AV_NOPTS_VALUE,
                         AV_NOPTS_VALUE, 0);
        if (frameSize > 0) Decode(frame, frameSize, out);
    } else if (framing_ == Framing::Blocks && !pending_.empty()) {
        // A short last block: the decoder takes what it can of it.
        Decode(pending_.data(), static_cast<int>(pending_.size()), out);
    }
    pending_.clear();
    flushed_ = true;
    if (!decoder_) return;
    DecodePacket(decoder_.get(), nullptr, frame_.get(), PushTo(out));
}
