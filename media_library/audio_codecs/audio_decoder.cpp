// The audio decoder object: stored audio chunks (a WAVEFORMATEX of the stored format, then a slice of the
// stored byte stream) in, 16-bit PCM buffers at the asked rate and channel count out. Vorbis is decoded with
// libvorbis from the Ogg page stream it comes in; Speex from Ogg (a Speex header as the extension, one packet
// a chunk) with libspeex; every other format, Opus and FLAC from Ogg among them, with libavcodec.
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "media_library/audio_codecs/audio_decoder_libav.h"
#include "media_library/audio_codecs/audio_decoder_speex.h"
#include "media_library/audio_codecs/audio_decoder_vorbis.h"
#include "media_library/audio_codecs/pcm_converter.h"
#include "media_library/class_table.h"
#include "media_objects/class_ids.h"
#include "media_objects/codec_private_layouts.h"
#include "media_objects/codecs.h"
#include "media_objects/pcm_header.h"
#include "platform/com_ptr.h"

namespace {

// Highest channel count SetOutputFormat accepts (what libswresample is sure to handle).
constexpr LONG kMaxChannels = 64;
// Sample frames of decoded Vorbis held back while the stream has not told where its samples lie (no granule
// position since the start or a restart): what one page can hold, 255 packets of the longest block. Past it
// they are given out without a position.
constexpr std::int64_t kMaxHeldFrames = 255 * 4096;

class KrellAudioDecoder final : public ComObject<IKrellAudioDecoder, IKrellAudioDecoderPosition> {
  public:
    HRESULT Restart(LONG reason) override;
    HRESULT Convert(IKrellMediaData* input, IKrellMediaData** output) override;
    HRESULT SetOutputFormat(LONG sampleRate, LONG channels, LONG bitsPerSample, LONG flags) override;
    HRESULT get_OutputPosition(LONGLONG* sample) override;
    HRESULT put_SkipBefore(LONGLONG sample) override;

  private:
    HRESULT Setup(const WAVEFORMATEX& format, const BYTE* extra, size_t extraSize);
    // Gives out what the converter collected; `end` at the end of the stream, when nothing is held back.
    HRESULT Deliver(IKrellMediaData** output, bool end);
    void Forget();

    MediaModuleLock moduleLock_;
    std::mutex mutex_;
    PcmConverter converter_;
    // At most one of them is set: the decoder of the stream the first chunk described.
    std::unique_ptr<VorbisPageDecoder> vorbis_;
    std::unique_ptr<SpeexPacketDecoder> speex_;
    std::unique_ptr<LibavAudioDecoder> libav_;
    // The stored format header (WAVEFORMATEX and its extension) the decoder was set up for.
    std::vector<BYTE> format_;
    // Where the first sample of the chunk given out last lies in the stream, when the stream told.
    std::optional<std::int64_t> outputPosition_;
    // What put_SkipBefore said since the last Restart, for a decoder set up after it.
    std::optional<std::int64_t> skipBefore_;
};

void KrellAudioDecoder::Forget() {
    vorbis_.reset();
    speex_.reset();
    libav_.reset();
    format_.clear();
    converter_.Reset();
    converter_.Take();
    outputPosition_.reset();
}

HRESULT KrellAudioDecoder::Restart(LONG) {
    std::lock_guard guard(mutex_);
    // The stream goes on from another place: its parsed headers and opened codec stay.
    if (vorbis_) vorbis_->Restart();
    if (speex_) speex_->Restart();
    if (libav_) libav_->Restart();
    converter_.Reset();
    converter_.Take();
    outputPosition_.reset();
    skipBefore_.reset();
    return S_OK;
}

HRESULT KrellAudioDecoder::get_OutputPosition(LONGLONG* sample) {
    if (!sample) return E_POINTER;
    std::lock_guard guard(mutex_);
    *sample = outputPosition_.value_or(0);
    return outputPosition_ ? S_OK : S_FALSE;
}

HRESULT KrellAudioDecoder::put_SkipBefore(LONGLONG sample) {
    std::lock_guard guard(mutex_);
    skipBefore_ = sample;
    if (vorbis_) vorbis_->SkipBefore(sample);
    return S_OK;
}

HRESULT KrellAudioDecoder::SetOutputFormat(LONG sampleRate, LONG channels, LONG bitsPerSample, LONG) {
    if (bitsPerSample != 16 && bitsPerSample != 0) return E_INVALIDARG;
    if (sampleRate < 0 || sampleRate > kPcmMaxSampleRate || channels < 0 || channels > kMaxChannels)
        return E_INVALIDARG;
    std::lock_guard guard(mutex_);
    converter_.SetTarget(sampleRate, channels);
    return S_OK;
}

HRESULT KrellAudioDecoder::Setup(const WAVEFORMATEX& format, const BYTE* extra, size_t extraSize) {
    if (format.wFormatTag == WAVE_FORMAT_VORBIS) {
        vorbis_ = std::make_unique<VorbisPageDecoder>();
        if (skipBefore_) vorbis_->SkipBefore(*skipBefore_);
        return S_OK;
    }
    if (format.wFormatTag == WAVE_FORMAT_SPEEX &&
        codec_private::IsSpeexHeaderBlock(std::span<const BYTE>(extra, extraSize))) {
        speex_ = SpeexPacketDecoder::Create(extra, extraSize);
        return speex_ ? S_OK : E_FAIL;
    }
    libav_ = LibavAudioDecoder::Create(format, extra, extraSize);
    return libav_ ? S_OK : E_FAIL;
}

HRESULT KrellAudioDecoder::Deliver(IKrellMediaData** output, bool end) {
    if (converter_.Samples().empty()) return S_FALSE;
    // Decoded Vorbis is placed by the granule positions: the samples collected end where the last one
    // pushed ends (the converter keeps the rate, so it holds no samples back).
    std::optional<std::int64_t> position;
    if (vorbis_ && converter_.OutputRate() == vorbis_->Rate() && converter_.OutputChannels() > 0) {
        const auto frames = static_cast<std::int64_t>(converter_.Samples().size() /
                                                      static_cast<size_t>(converter_.OutputChannels()));
        if (const std::optional<std::int64_t> after = vorbis_->EndPosition())
            position = *after - frames;
        else if (!end && frames < kMaxHeldFrames)
            return S_FALSE;  // held back until a granule position tells where they lie
    }
    const std::vector<BYTE> header = PcmWaveFormatBytes(static_cast<DWORD>(converter_.OutputRate()),
                                                        static_cast<WORD>(converter_.OutputChannels()), 16);
    const std::vector<int16_t> samples = converter_.Take();
    const size_t sampleBytes = samples.size() * sizeof(int16_t);
    if (sampleBytes > static_cast<size_t>(std::numeric_limits<LONG>::max()) - header.size())
        return E_OUTOFMEMORY;
    const LONG size = static_cast<LONG>(header.size() + sampleBytes);

    ComPtr<IKrellMediaData> data;
    HRESULT hr =
        CreateMediaObject(CLSID_KrellAudioData, IKrellMediaData::iid, data.ReleaseAndGetVoidAddressOf());
    if (FAILED(hr)) return hr;
    if (FAILED(hr = data->AllocateBuffer(size))) return hr;
    BYTE* buffer = nullptr;
    if (FAILED(hr = data->get_Buffer(&buffer)) || !buffer) return FAILED(hr) ? hr : E_OUTOFMEMORY;
    std::memcpy(buffer, header.data(), header.size());
    std::memcpy(buffer + header.size(), samples.data(), sampleBytes);
    if (FAILED(hr = data->put_DataSize(size))) return hr;
    *output = data.Detach();
    outputPosition_ = position;
    return S_OK;
}

HRESULT KrellAudioDecoder::Convert(IKrellMediaData* input, IKrellMediaData** output) {
    if (!output) return E_POINTER;
    *output = nullptr;
    std::lock_guard guard(mutex_);
    try {
        if (!input) {
            // End of the stream: what the decoder and the converter still hold; the next chunk starts anew.
            if (libav_) libav_->Flush(converter_);
            converter_.Flush();
            const HRESULT hr = Deliver(output, true);
            Forget();
            return hr;
        }

        BYTE* buffer = nullptr;
        LONG bufferSize = 0, dataSize = 0;
        if (FAILED(input->get_Buffer(&buffer)) || FAILED(input->get_BufferSize(&bufferSize)) ||
            FAILED(input->get_DataSize(&dataSize)))
            return E_INVALIDARG;
        if (!buffer || dataSize < 0 || bufferSize < 0) return E_INVALIDARG;
        const size_t size = static_cast<size_t>(dataSize < bufferSize ? dataSize : bufferSize);
        WAVEFORMATEX format;
        if (size < sizeof(format)) return E_INVALIDARG;
        std::memcpy(&format, buffer, sizeof(format));
        if (format.cbSize > size - sizeof(format)) return E_INVALIDARG;
        const BYTE* extra = buffer + sizeof(format);
        const size_t headerSize = sizeof(format) + format.cbSize;

        // A chunk of another stored format (another track) needs a decoder of its own.
        if ((vorbis_ || speex_ || libav_) &&
            (format_.size() != headerSize || std::memcmp(format_.data(), buffer, headerSize) != 0))
            Forget();
        if (!vorbis_ && !speex_ && !libav_) {
            const HRESULT hr = Setup(format, extra, format.cbSize);
            if (FAILED(hr)) return hr;
            format_.assign(buffer, buffer + headerSize);
        }
        const BYTE* payload = buffer + headerSize;
        const size_t payloadSize = size - headerSize;
        const bool fed = vorbis_  ? vorbis_->Feed(payload, payloadSize, converter_)
                         : speex_ ? speex_->Feed(payload, payloadSize, converter_)
                                  : libav_->Feed(payload, payloadSize, converter_);
        if (!fed) return E_OUTOFMEMORY;
        return Deliver(output, false);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CreateAudioDecoder(REFIID riid, void** object) {
    return CreateComObject<KrellAudioDecoder>(riid, object);
}

}  // namespace

KRELL_MEDIA_CLASS(CLSID_KrellAudioDecoder, "AudioDecoder", CreateAudioDecoder);
