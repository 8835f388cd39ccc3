// Audio formats: the description of an audio stream (what a file's audio track is, what the host hands the
// encoder) with the encoder setting and the codec-private data. Two classes share the implementation: the
// component's own audio format and the one it offers for writing; they differ only in identity.
#include <vector>

#include "media_library/data_objects/property_access.h"
#include "media_library/formats/extra_data_array.h"
#include "media_library/formats/media_format_object.h"
#include "media_objects/class_ids.h"
#include "platform/win_media_types.h"

namespace {

constexpr LONG kMaxVorbisQuality = 10;

// 16-bit stereo PCM at 44.1 kHz, the common input of the encoder.
struct AudioFormatProperties {
    LONG formatTag = WAVE_FORMAT_PCM;
    LONG sampleRate = 44100;
    LONG bitRate = 0;  // bits per second; 0: not known
    LONG channels = 2;
    LONG bitsPerSample = 16;
    LONG optionA = 0;
    LONG optionB = 0;
    LONG setting = 3;             // Vorbis quality level
    std::vector<BYTE> extraData;  // codec-private data; empty: none
};

template <class Derived>
class AudioFormatObject : public MediaFormatObject<Derived, AudioFormatProperties, IKrellAudioFormat,
                                                   IKrellAudioFormatEx, IKrellAudioCodecFormat> {
  public:
    HRESULT put_FormatTag(LONG tag) override { return StoreValue(this->props_.formatTag, tag); }
    HRESULT get_FormatTag(LONG* tag) override { return CopyOut(this->props_.formatTag, tag); }
    HRESULT get_SampleRate(LONG* samplesPerSecond) override {
        return CopyOut(this->props_.sampleRate, samplesPerSecond);
    }
    HRESULT put_SampleRate(LONG samplesPerSecond) override {
        return StoreValue(this->props_.sampleRate, samplesPerSecond);
    }
    HRESULT put_BitRate(LONG bitsPerSecond) override {
        return StoreValue(this->props_.bitRate, bitsPerSecond);
    }
    HRESULT get_BitRate(LONG* bitsPerSecond) override { return CopyOut(this->props_.bitRate, bitsPerSecond); }
    HRESULT put_Channels(LONG channels) override { return StoreValue(this->props_.channels, channels); }
    HRESULT get_Channels(LONG* channels) override { return CopyOut(this->props_.channels, channels); }
    HRESULT put_BitsPerSample(LONG bits) override { return StoreValue(this->props_.bitsPerSample, bits); }
    HRESULT get_BitsPerSample(LONG* bits) override { return CopyOut(this->props_.bitsPerSample, bits); }
    HRESULT put_OptionA(LONG value) override { return StoreValue(this->props_.optionA, value); }
    HRESULT get_OptionA(LONG* value) override { return CopyOut(this->props_.optionA, value); }
    HRESULT put_OptionB(LONG value) override { return StoreValue(this->props_.optionB, value); }
    HRESULT get_OptionB(LONG* value) override { return CopyOut(this->props_.optionB, value); }

    HRESULT put_Setting(LONG value) override {
        if (value < 0 || value > kMaxVorbisQuality) return E_INVALIDARG;
        this->props_.setting = value;
        return S_OK;
    }
    HRESULT get_Setting(LONG* value) override { return CopyOut(this->props_.setting, value); }

    HRESULT get_ExtraData(SAFEARRAY** data) override {
        return ExtraDataToArray(this->props_.extraData, data);
    }
    HRESULT put_ExtraData(SAFEARRAY* data) override {
        return ExtraDataFromArray(data, &this->props_.extraData);
    }
};

class AudioFormat final : public AudioFormatObject<AudioFormat> {};
class OfferedAudioFormat final : public AudioFormatObject<OfferedAudioFormat> {};

HRESULT CreateAudioFormat(REFIID riid, void** object) {
    return CreateComObject<AudioFormat>(riid, object);
}
HRESULT CreateOfferedAudioFormat(REFIID riid, void** object) {
    return CreateComObject<OfferedAudioFormat>(riid, object);
}

}  // namespace

KRELL_MEDIA_CLASS(CLSID_KrellAudioFormat, "AudioFormat", CreateAudioFormat);
KRELL_MEDIA_CLASS(CLSID_KrellOfferedAudioFormat, "OfferedAudioFormat", CreateOfferedAudioFormat);
