// The Theora video format: a video format with the Theora headers as codec data and the encoder quality. The
// reading side hands the decoder the headers through it; the encoder gives its headers out through it.
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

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

// Adds codec data and quality to the shared video accessors. CreateDuplicate copies the whole
// property struct, so a duplicate gets its own copy of the header bytes.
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

    // The caller owns the returned array and must destroy it. With no headers stored, the result
    // is S_OK with a null array.
    HRESULT get_ExtraData(SAFEARRAY** data) override {
        if (!data) return E_POINTER;
        *data = nullptr;
        if (props_.extraData.empty()) return S_OK;
        SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(props_.extraData.size()));
        if (!array) return E_OUTOFMEMORY;
        void* bytes = nullptr;
        HRESULT hr = SafeArrayAccessData(array, &bytes);
        if (FAILED(hr)) {
            SafeArrayDestroy(array);
            return hr;
        }
        std::memcpy(bytes, props_.extraData.data(), props_.extraData.size());
        SafeArrayUnaccessData(array);
        *data = array;
        return S_OK;
    }

    // Replaces the stored bytes with a copy; the array stays the caller's. Null clears them.
    HRESULT put_ExtraData(SAFEARRAY* data) override {
        if (!data) {
            props_.extraData.clear();
            return S_OK;
        }
        LONG lower = 0;
        LONG upper = 0;
        // Tests the element size rather than the variant type, so any one-dimensional array of
        // one-byte elements passes.
        if (SafeArrayGetDim(data) != 1 || data->cbElements != 1 ||
            FAILED(SafeArrayGetLBound(data, 1, &lower)) || FAILED(SafeArrayGetUBound(data, 1, &upper)))
            return E_INVALIDARG;
        // An empty array has its upper bound one below the lower.
        const std::int64_t count = static_cast<std::int64_t>(upper) - lower + 1;
        // Bounds 0 and 9 give 10 bytes, bounds 0 and -1 give none. The 64-bit arithmetic keeps
        // extreme bounds from overflowing LONG.
        if (count < 0) return E_INVALIDARG;
        void* bytes = nullptr;
        HRESULT hr = SafeArrayAccessData(data, &bytes);
        if (FAILED(hr)) return hr;
        try {
            const BYTE* first = static_cast<const BYTE*>(bytes);
            props_.extraData.assign(first, first + count);
        } catch (const std::bad_alloc&) {
            // Recorded instead of returned, so that the array is still unlocked below.
            hr = E_OUTOFMEMORY;
        }
        SafeArrayUnaccessData(data);
        return hr;
    }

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
