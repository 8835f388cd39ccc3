// The audio decoder object: stored audio chunks (a WAVEFORMATEX of the stored format, then a slice of the
// stored byte stream) in, 16-bit PCM buffers at the asked rate and channel count out. Vorbis is decoded with
// libvorbis from the Ogg page stream it comes in; every other format with libavcodec.
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>

#include "media_library/audio_codecs/audio_decoder_libav.h"
#include "media_library/audio_codecs/audio_decoder_vorbis.h"
#include "media_library/audio_codecs/pcm_converter.h"
#include "media_library/class_table.h"
#include "media_objects/class_ids.h"
#include "media_objects/codecs.h"
#include "media_objects/pcm_header.h"
#include "platform/com_ptr.h"

namespace {

// Highest rate and channel count SetOutputFormat accepts (what libswresample is sure to handle).
constexpr LONG kMaxRate = 768000;
constexpr LONG kMaxChannels = 64;

class KrellAudioDecoder final : public ComObject<IKrellAudioDecoder> {
  public:
    HRESULT Restart(LONG reason) override;
    HRESULT Convert(IKrellMediaData* input, IKrellMediaData** output) override;
    HRESULT SetOutputFormat(LONG sampleRate, LONG channels, LONG bitsPerSample, LONG flags) override;

  private:
    HRESULT Setup(const WAVEFORMATEX& format, const BYTE* extra, size_t extraSize);
    HRESULT Deliver(IKrellMediaData** output);
    void Forget();

    MediaModuleLock moduleLock_;
    std::mutex mutex_;
    PcmConverter converter_;
    // At most one of the two is set: the decoder of the stream the first chunk described.
    std::unique_ptr<VorbisPageDecoder> vorbis_;
    std::unique_ptr<LibavAudioDecoder> libav_;
};

void KrellAudioDecoder::Forget() {
    vorbis_.reset();
    libav_.reset();
    converter_.Reset();
    converter_.Take();
}

HRESULT KrellAudioDecoder::Restart(LONG) {
    std::lock_guard guard(mutex_);
    Forget();
    return S_OK;
}

HRESULT KrellAudioDecoder::SetOutputFormat(LONG sampleRate, LONG channels, LONG bitsPerSample, LONG) {
    if (bitsPerSample != 16 && bitsPerSample != 0) return E_INVALIDARG;
    if (sampleRate < 0 || sampleRate > kMaxRate || channels < 0 || channels > kMaxChannels)
        return E_INVALIDARG;
    std::lock_guard guard(mutex_);
    converter_.SetTarget(sampleRate, channels);
    return S_OK;
}

HRESULT KrellAudioDecoder::Setup(const WAVEFORMATEX& format, const BYTE* extra, size_t extraSize) {
    if (format.wFormatTag == WAVE_FORMAT_VORBIS) {
        vorbis_ = std::make_unique<VorbisPageDecoder>();
        return S_OK;
    }
    libav_ = LibavAudioDecoder::Create(format, extra, extraSize);
    return libav_ ? S_OK : E_FAIL;
}

HRESULT KrellAudioDecoder::Deliver(IKrellMediaData** output) {
    if (converter_.Samples().empty()) return S_FALSE;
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
            vorbis_.reset();
            libav_.reset();
            const HRESULT hr = Deliver(output);
            converter_.Reset();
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

        if (!vorbis_ && !libav_) {
            const HRESULT hr = Setup(format, extra, format.cbSize);
            if (FAILED(hr)) return hr;
        }
        const bool fed = vorbis_ ? vorbis_->Feed(buffer + headerSize, size - headerSize, converter_)
                                 : libav_->Feed(buffer + headerSize, size - headerSize, converter_);
        if (!fed) return E_OUTOFMEMORY;
        return Deliver(output);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CreateAudioDecoder(REFIID riid, void** object) {
    return CreateComObject<KrellAudioDecoder>(riid, object);
}

}  // namespace

KRELL_MEDIA_CLASS(CLSID_KrellAudioDecoder, "AudioDecoder", CreateAudioDecoder);
