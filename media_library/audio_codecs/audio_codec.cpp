// The audio codec object: encodes 16-bit PCM buffers to Vorbis packets. Each packet is a compressed audio
// buffer (an 18-byte WAVEFORMATEX, then the packet) stamped so that a writer computing its granule position
// as trunc(rate x time stamp / 1000) gets the packet's exact end granule back. The three Vorbis headers come
// out as one block through IKrellAudioCodecHeaders.
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

#include "media_library/audio_codecs/audio_codec_vorbis.h"
#include "media_library/class_table.h"
#include "media_objects/class_ids.h"
#include "media_objects/codec_private_layouts.h"
#include "media_objects/codecs.h"
#include "platform/com_ptr.h"
#include "platform/win_media_types.h"

namespace {

// Settings run from 0 to 10 and become a Vorbis quality of 0.0 to 1.0, so the default asks for
// 0.3.
constexpr LONG kDefaultSetting = 3;
constexpr LONG kMaxSetting = 10;

// Creates a media object of `clsid` whose buffer holds `size` bytes copied from `parts` one after another.
HRESULT MakeData(REFCLSID clsid, std::initializer_list<std::pair<const void*, size_t>> parts,
                 ComPtr<IKrellMediaData>* made) {
    size_t size = 0;
    for (const auto& part : parts) size += part.second;
    // AllocateBuffer takes a LONG, so a larger total has to be refused before the cast. `made` is
    // set only on success.
    if (size > static_cast<size_t>(std::numeric_limits<LONG>::max())) return E_OUTOFMEMORY;
    ComPtr<IKrellMediaData> data;
    HRESULT hr = CreateMediaObject(clsid, IKrellMediaData::iid, data.ReleaseAndGetVoidAddressOf());
    if (FAILED(hr)) return hr;
    if (FAILED(hr = data->AllocateBuffer(static_cast<LONG>(size)))) return hr;
    BYTE* buffer = nullptr;
    if (FAILED(hr = data->get_Buffer(&buffer))) return hr;
    if (!buffer && size > 0) return E_OUTOFMEMORY;
    for (const auto& part : parts) {
        // Empty parts are skipped because their pointer may be null, which memcpy does not allow
        // even for zero bytes.
        if (part.second) std::memcpy(buffer, part.first, part.second);
        buffer += part.second;
    }
    *made = std::move(data);
    return S_OK;
}

// Expects put_InputFormat, then BeginEncoding, then PutInput and GetOutput in turn. PutInput with
// null ends the stream, after which GetOutput is called until S_FALSE, and EndEncoding comes last.
// The output format and the headers can be had only between BeginEncoding and EndEncoding. The
// mutex guards the settings, the encoder and the last granule across these calls.
class KrellAudioCodec final : public ComObject<IKrellAudioCodec, IKrellAudioCodecHeaders> {
  public:
    HRESULT put_OutputFormatTag(LONG tag) override;
    HRESULT get_OutputFormatTag(LONG* tag) override;
    HRESULT BeginEncoding() override;
    HRESULT EndEncoding() override;
    HRESULT PutInput(IKrellMediaData* audio) override;
    HRESULT GetOutput(IKrellMediaData** packet) override;
    HRESULT get_OutputFormat(IKrellMediaFormat** format) override;
    HRESULT put_InputFormat(IKrellMediaFormat* format) override;
    HRESULT get_ExtraData(IKrellMediaData** data) override;

  private:
    MediaModuleLock moduleLock_;
    std::mutex mutex_;
    // Zero until an input format has been accepted; BeginEncoding refuses to start on it.
    LONG sampleRate_ = 0;
    LONG channels_ = 0;
    LONG setting_ = kDefaultSetting;
    VorbisEncoder encoder_;
    // End granule position of the packet handed out last: the start of the next one.
    int64_t lastGranule_ = 0;
};

HRESULT KrellAudioCodec::put_OutputFormatTag(LONG tag) {
    return tag == WAVE_FORMAT_VORBIS ? S_OK : E_INVALIDARG;
}

HRESULT KrellAudioCodec::get_OutputFormatTag(LONG* tag) {
    if (!tag) return E_POINTER;
    *tag = WAVE_FORMAT_VORBIS;
    return S_OK;
}

HRESULT KrellAudioCodec::put_InputFormat(IKrellMediaFormat* format) {
    ComPtr<IKrellAudioFormat> audio = QueryAs<IKrellAudioFormat>(format);
    if (!audio) return E_INVALIDARG;
    LONG rate = 0, channels = 0;
    if (FAILED(audio->get_SampleRate(&rate)) || FAILED(audio->get_Channels(&channels))) return E_INVALIDARG;
    // The Vorbis identification header stores the channel count in one byte, hence the limit of
    // 255.
    if (rate <= 0 || channels <= 0 || channels > 255) return E_INVALIDARG;
    LONG setting = kDefaultSetting;
    // The extended interface is optional: a format without it, or one whose setting cannot be
    // read, gets the default.
    if (ComPtr<IKrellAudioFormatEx> ex = QueryAs<IKrellAudioFormatEx>(format)) {
        if (FAILED(ex->get_Setting(&setting))) setting = kDefaultSetting;
    }
    // Reached only by a valid format, so a refused one leaves the former values in place. A
    // running encoder keeps the values it began with; new ones reach it at the next BeginEncoding.
    std::lock_guard guard(mutex_);
    sampleRate_ = rate;
    channels_ = channels;
    setting_ = setting < 0 ? 0 : setting > kMaxSetting ? kMaxSetting : setting;
    return S_OK;
}

HRESULT KrellAudioCodec::BeginEncoding() {
    std::lock_guard guard(mutex_);
    if (sampleRate_ <= 0) return E_UNEXPECTED;
    lastGranule_ = 0;
    // The cast makes this a float division; in integers each setting below 10 would become 0.
    // Begin ends an encoding still running, which discards its waiting packets.
    return encoder_.Begin(sampleRate_, channels_, static_cast<float>(setting_) / kMaxSetting) ? S_OK : E_FAIL;
}

HRESULT KrellAudioCodec::EndEncoding() {
    std::lock_guard guard(mutex_);
    // End also clears the packet queue and the headers, so whatever is still wanted must be
    // fetched before.
    encoder_.End();
    return S_OK;
}

HRESULT KrellAudioCodec::PutInput(IKrellMediaData* audio) {
    std::lock_guard guard(mutex_);
    if (!encoder_.Running()) return E_UNEXPECTED;
    try {
        // Null marks the end of the audio: Finish makes the encoder put out its last blocks. A
        // second null does nothing and succeeds, while further audio is refused until
        // BeginEncoding.
        if (!audio) {
            encoder_.Finish();
            return S_OK;
        }
        if (encoder_.Finished()) return E_UNEXPECTED;
        BYTE* buffer = nullptr;
        LONG bufferSize = 0, dataSize = 0;
        if (FAILED(audio->get_Buffer(&buffer)) || FAILED(audio->get_BufferSize(&bufferSize)) ||
            FAILED(audio->get_DataSize(&dataSize)) || !buffer || bufferSize < 0 || dataSize < 0)
            return E_INVALIDARG;
        const size_t size = static_cast<size_t>(dataSize < bufferSize ? dataSize : bufferSize);
        WAVEFORMATEX header;
        if (size < sizeof(header)) return E_INVALIDARG;
        std::memcpy(&header, buffer, sizeof(header));
        // `size` is known to hold the header by now, so the subtraction cannot wrap. This keeps
        // the sample offset within the data.
        if (header.cbSize > size - sizeof(header)) return E_INVALIDARG;
        if ((header.wFormatTag != WAVE_FORMAT_PCM && header.wFormatTag != WAVE_FORMAT_EXTENSIBLE) ||
            header.wBitsPerSample != 16 || header.nChannels != encoder_.Channels())
            return E_INVALIDARG;
        const size_t offset = sizeof(header) + header.cbSize;
        const size_t frameBytes = 2 * static_cast<size_t>(encoder_.Channels());
        // Rounds down to whole frames: 1021 bytes of stereo with cbSize 0 leave 1003 after the
        // header, which makes 250 frames of 4 bytes and drops the last 3.
        const size_t frames = (size - offset) / frameBytes;
        // The samples may lie at an odd offset; copy them to aligned storage.
        std::vector<int16_t> samples(frames * static_cast<size_t>(encoder_.Channels()));
        if (!samples.empty()) std::memcpy(samples.data(), buffer + offset, samples.size() * sizeof(int16_t));
        encoder_.Write(samples.data(), frames);
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT KrellAudioCodec::GetOutput(IKrellMediaData** packet) {
    if (!packet) return E_POINTER;
    *packet = nullptr;
    std::lock_guard guard(mutex_);
    // TakePacket needs a packet in the queue, so this check must come first. S_FALSE is a success
    // code: callers have to test for it, as FAILED does not catch it.
    if (!encoder_.HasPacket()) return S_FALSE;
    try {
        const VorbisPacket p = encoder_.TakePacket();
        WAVEFORMATEX header{};
        header.wFormatTag = WAVE_FORMAT_VORBIS;
        header.nChannels = static_cast<WORD>(encoder_.Channels());
        header.nSamplesPerSec = static_cast<DWORD>(encoder_.SampleRate());
        header.nAvgBytesPerSec =
            static_cast<DWORD>(encoder_.NominalBitRate() > 0 ? encoder_.NominalBitRate() / 8 : 0);
        header.nBlockAlign = 1;
        header.wBitsPerSample = 16;
        header.cbSize = 0;
        ComPtr<IKrellMediaData> data;
        HRESULT hr = MakeData(CLSID_KrellCompressedAudioData,
                              {{&header, sizeof(header)}, {p.bytes.data(), p.bytes.size()}}, &data);
        if (FAILED(hr)) return hr;
        // For granule 1024 at 44100 Hz the stamp is 1024000.5 / 44100, about 23.219966 ms.
        // Multiplied back it gives 1024.0005, which truncates to 1024; without the extra 0.5,
        // rounding could leave it just below and yield 1023.
        const double rate = encoder_.SampleRate();
        // Half a millisecond's worth above the exact time keeps the truncating conversion back on the
        // granule.
        data->put_TimeStamp((static_cast<double>(p.granulePosition) * 1000.0 + 0.5) / rate);
        // The span since the packet before: from granule 1024 to 2048 at 44100 Hz it is about
        // 23.22 ms. lastGranule_ may move on only after this.
        data->put_Duration(static_cast<double>(p.granulePosition - lastGranule_) * 1000.0 / rate);
        lastGranule_ = p.granulePosition;
        *packet = data.Detach();
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT KrellAudioCodec::get_OutputFormat(IKrellMediaFormat** format) {
    if (!format) return E_POINTER;
    *format = nullptr;
    std::lock_guard guard(mutex_);
    if (!encoder_.Running()) return E_UNEXPECTED;
    ComPtr<IKrellAudioFormat> audio;
    HRESULT hr =
        CreateMediaObject(CLSID_KrellAudioFormat, IKrellAudioFormat::iid, audio.ReleaseAndGetVoidAddressOf());
    if (FAILED(hr)) return hr;
    audio->put_FormatTag(WAVE_FORMAT_VORBIS);
    // Rate and channels come from the encoder, not from the members, which put_InputFormat may
    // have changed since the encoding began.
    audio->put_SampleRate(encoder_.SampleRate());
    audio->put_Channels(encoder_.Channels());
    audio->put_BitsPerSample(16);
    const long bitRate = encoder_.NominalBitRate();
    // `long` is wider than LONG on some platforms, so a rate that does not fit, or is not
    // positive, is reported as 0.
    audio->put_BitRate(bitRate > 0 && bitRate <= std::numeric_limits<LONG>::max() ? static_cast<LONG>(bitRate)
                                                                                  : 0);
    if (ComPtr<IKrellAudioFormatEx> ex = audio.As<IKrellAudioFormatEx>()) ex->put_Setting(setting_);
    *format = audio.Detach();
    return S_OK;
}

HRESULT KrellAudioCodec::get_ExtraData(IKrellMediaData** data) {
    if (!data) return E_POINTER;
    *data = nullptr;
    std::lock_guard guard(mutex_);
    if (!encoder_.Running()) return E_UNEXPECTED;
    try {
        const auto& h = encoder_.Headers();
        // The order is identification, comment, setup, as Begin stored them and as a Vorbis
        // decoder has to receive them.
        const std::vector<BYTE> laced = codec_private::XiphLace({h[0], h[1], h[2]});
        ComPtr<IKrellMediaData> block;
        HRESULT hr = MakeData(CLSID_KrellCompressedAudioData, {{laced.data(), laced.size()}}, &block);
        if (FAILED(hr)) return hr;
        *data = block.Detach();
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CreateAudioCodec(REFIID riid, void** object) {
    return CreateComObject<KrellAudioCodec>(riid, object);
}

}  // namespace

// The factory is local to this file, so the codec is offered to the rest of the library through
// this entry under its class id.
KRELL_MEDIA_CLASS(CLSID_KrellAudioCodec, "AudioCodec", CreateAudioCodec);
