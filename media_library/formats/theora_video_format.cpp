// The Theora video format: a video format with the Theora headers as codec data and the encoder quality. The
// reading side hands the decoder the headers through it; the encoder gives its headers out through it.
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "media_library/formats/extra_data_array.h"
#include "media_library/formats/video_format_object.h"
#include "media_objects/class_ids.h"
#include "media_objects/codec_ids.h"
#include "platform/variant.h"
#include "platform/win_media_types.h"

namespace {

// Both bounds refer to Theora's quality index, where a higher value means better quality.
// put_Quality accepts 0 through 63, and a new format starts at 48.
constexpr LONG kDefaultQuality = 48;
constexpr LONG kMaxQuality = 63;

// The constructor overwrites defaults inherited from VideoFormatProperties, so a new object and
// one reset through SetDefaultProperties both start with the Theora identity.
struct TheoraFormatProperties : VideoFormatProperties {
    TheoraFormatProperties() {
        fourcc = MakeFourCC("THEO");
        codecId = kCodecTheora;
        color = kColorYuv420;
    }
    LONG quality = kDefaultQuality;
    std::vector<BYTE> extraData;  // empty: none
};

class TheoraVideoFormat final : public VideoFormatObject<TheoraVideoFormat, TheoraFormatProperties,
                                                         IKrellVideoFormat, IKrellVideoCodecFormat> {
  public:
    // Assigning a fresh struct also drops the stored headers and returns the quality to 48.
    HRESULT SetDefaultProperties() override {
        props_ = TheoraFormatProperties();
        return S_OK;
    }

    // Takes over the nine general video properties, FourCC and codec id included, so the source's
    // values replace the Theora ones. Quality and extraData keep their values.
    HRESULT CopyFrom(IKrellVideoFormat* format) override {
        if (!format) return E_POINTER;
        // Read everything first, so that a getter failing half way leaves this format as it was.
        VideoFormatProperties read;
        HRESULT hr = S_OK;
        // Keeps the first failure. The getter runs as the argument before this body is entered, so
        // later getters are still called after a failure, but their results are ignored.
        auto get = [&hr](HRESULT result) {
            if (SUCCEEDED(hr)) hr = result;
        };
        get(format->get_FourCC(&read.fourcc));
        get(format->get_BitRate(&read.bitRate));
        get(format->get_FrameRate(&read.frameRate));
        get(format->get_Width(&read.width));
        get(format->get_Height(&read.height));
        get(format->get_ColorSpace(&read.color));
        get(format->get_AspectRatioX(&read.aspectX));
        get(format->get_AspectRatioY(&read.aspectY));
        get(format->get_CodecId(&read.codecId));
        if (FAILED(hr)) return hr;
        VideoProperties() = read;
        return S_OK;
    }

    HRESULT get_ExtraData(SAFEARRAY** data) override { return ExtraDataToArray(props_.extraData, data); }
    HRESULT put_ExtraData(SAFEARRAY* data) override { return ExtraDataFromArray(data, &props_.extraData); }

    HRESULT put_Quality(LONG quality) override {
        if (quality < 0 || quality > kMaxQuality) return E_INVALIDARG;
        props_.quality = quality;
        return S_OK;
    }
    HRESULT get_Quality(LONG* quality) override { return CopyOut(props_.quality, quality); }
};

HRESULT CreateTheoraVideoFormat(REFIID riid, void** object) {
    return CreateComObject<TheoraVideoFormat>(riid, object);
}

}  // namespace

KRELL_MEDIA_CLASS(CLSID_KrellTheoraVideoFormat, "TheoraVideoFormat", CreateTheoraVideoFormat);
