// The text overlay object: keeps the subtitle text last set through SetAdditionalParam("SetText", xml) and
// draws it onto uncompressed frames in place.
#include <cstdint>
#include <mutex>
#include <new>
#include <string>
#include <string_view>

#include "media_library/class_table.h"
#include "media_library/text_overlay/text_overlay_render.h"
#include "media_library/text_overlay/text_overlay_xml.h"
#include "media_objects/class_ids.h"
#include "media_objects/codecs.h"
#include "media_objects/color_space.h"
#include "platform/bstr.h"
#include "platform/com_ptr.h"

namespace {

// The one parameter name this object acts on; the comparison is case-sensitive.
constexpr std::u16string_view kSetText = u"SetText";

// A null BSTR counts as an empty string. The view borrows the characters and uses the stored
// length, so embedded nulls are kept.
std::u16string_view View(BSTR s) {
    return s ? std::u16string_view(s, SysStringLen(s)) : std::u16string_view();
}

// Code points from 0x10000 up become a surrogate pair: 0x1F600 leaves 0xF600 after the
// subtraction, giving 0xD83D and 0xDE00.
std::u16string ToUtf16(const std::u32string& text) {
    std::u16string out;
    for (char32_t c : text) {
        if (c >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

// A plane of the frame, checked to lie inside the frame's buffer with rows of at least `rowBytes` bytes.
bool GetPlane(IKrellUncompressedVideoFrame* frame, LONG index, int rows, size_t rowBytes, bool bottomUp,
              PlaneView* view) {
    BYTE* buffer = nullptr;
    BYTE* plane = nullptr;
    LONG size = 0, stride = 0;
    if (FAILED(frame->get_Buffer(&buffer)) || FAILED(frame->get_BufferSize(&size)) ||
        FAILED(frame->get_Plane(index, &plane)) || FAILED(frame->get_Stride(index, &stride)))
        return false;
    if (!buffer || !plane || size <= 0 || stride <= 0 || rows <= 0) return false;
    // A plane pointer below the buffer must be rejected before the subtraction, which would
    // otherwise wrap to a huge offset.
    if (static_cast<size_t>(stride) < rowBytes || plane < buffer) return false;
    const size_t offset = static_cast<size_t>(plane - buffer);
    // The last row needs only its visible bytes, not a full stride: 240 rows of 320 bytes at
    // stride 352 need 352 * 239 + 320 = 84448.
    const uint64_t needed = static_cast<uint64_t>(stride) * static_cast<uint64_t>(rows - 1) + rowBytes;
    // The offset is tested first, so the subtraction in the second test cannot wrap.
    if (offset > static_cast<size_t>(size) || needed > static_cast<size_t>(size) - offset) return false;
    *view = PlaneView{plane, stride, rows, bottomUp};
    return true;
}

// mutex_ guards both text_ and renderer_, so text may be set on one thread while another draws
// frames.
class KrellTextOverlay final : public ComObject<IKrellTextOverlay> {
  public:
    HRESULT TransformFrame(IUnknown* frame) override;
    HRESULT SetAdditionalParam(BSTR name, VARIANT value) override;
    HRESULT GetAdditionalParam(BSTR name, VARIANT* value) override;

  private:
    MediaModuleLock moduleLock_;
    std::mutex mutex_;
    std::u32string text_;
    TextRenderer renderer_;
};

// Names other than SetText are accepted and ignored. Parsing happens before the lock is taken, and
// the old text stays in place if it fails.
HRESULT KrellTextOverlay::SetAdditionalParam(BSTR name, VARIANT value) {
    if (View(name) != kSetText) return S_OK;
    if (value.vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
    try {
        std::optional<SetTextSettings> settings = ParseSetText(View(value.bstrVal));
        if (!settings) return E_INVALIDARG;
        std::lock_guard guard(mutex_);
        text_ = std::move(settings->text);
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// Unlike the setter, this refuses unknown names. It returns the plain parsed text, not the XML
// that was set, in a BSTR the caller must free.
HRESULT KrellTextOverlay::GetAdditionalParam(BSTR name, VARIANT* value) {
    if (!value) return E_POINTER;
    if (View(name) != kSetText) return E_INVALIDARG;
    std::lock_guard guard(mutex_);
    std::u16string text;
    try {
        text = ToUtf16(text_);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    BSTR s = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!s) return E_OUTOFMEMORY;
    // VariantInit does not release earlier contents, so the caller should pass a variant that owns
    // nothing. It is left unwritten on failure.
    VariantInit(value);
    value->vt = VT_BSTR;
    value->bstrVal = s;
    return S_OK;
}

// Checks the frame's geometry and planes before drawing, so a rejected frame is left unmodified.
// Without text the frame passes through after only the interface check.
HRESULT KrellTextOverlay::TransformFrame(IUnknown* frameObject) {
    if (!frameObject) return E_POINTER;
    ComPtr<IKrellUncompressedVideoFrame> frame = QueryAs<IKrellUncompressedVideoFrame>(frameObject);
    if (!frame) return E_INVALIDARG;
    // Held until blending ends, because coverage is a reference obtained from the shared renderer
    // and the text must not change during layout.
    std::lock_guard guard(mutex_);
    if (text_.empty()) return S_OK;

    LONG width = 0, height = 0;
    ULONG color = 0;
    if (FAILED(frame->get_Width(&width)) || FAILED(frame->get_Height(&height)) ||
        FAILED(frame->get_ColorSpace(&color)))
        return E_INVALIDARG;
    // Pictures far beyond any video size are refused rather than laid out.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return E_INVALIDARG;
    // The color value combines a format code with a row-order flag, so the two are separated
    // before the code is compared.
    const bool bottomUp = (color & kColorBottomUp) != 0;
    const ULONG code = color & kColorMask;
    const int bpp = RgbBytesPerPixel(code);
    PlaneView planes[3];
    if (code == kColorYuv420) {
        // Chroma planes round up for odd sizes: 321 by 241 needs 161 by 121 samples.
        const int cw = (width + 1) / 2, ch = (height + 1) / 2;
        if (!GetPlane(frame.Get(), 0, height, static_cast<size_t>(width), bottomUp, &planes[0]) ||
            !GetPlane(frame.Get(), 1, ch, static_cast<size_t>(cw), bottomUp, &planes[1]) ||
            !GetPlane(frame.Get(), 2, ch, static_cast<size_t>(cw), bottomUp, &planes[2]))
            return E_INVALIDARG;
    } else if (bpp > 0) {
        // RGB formats are packed, so only plane 0 is used, with bpp bytes for each pixel in a row.
        if (!GetPlane(frame.Get(), 0, height, static_cast<size_t>(width) * bpp, bottomUp, &planes[0]))
            return E_INVALIDARG;
    } else {
        return E_INVALIDARG;
    }

    try {
        const TextCoverage& coverage = renderer_.Layout(text_, width, height);
        if (coverage.Empty()) return S_OK;
        // kColorRgb16 has its own blend because its pixels are packed as 5-5-5 bits; the remaining
        // RGB formats share one routine that steps by bpp.
        if (code == kColorYuv420)
            TextRenderer::BlendYuv420(coverage, planes[0], planes[1], planes[2]);
        else if (code == kColorRgb16)
            TextRenderer::BlendRgb555(coverage, planes[0]);
        else
            TextRenderer::BlendRgb(coverage, planes[0], bpp);
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CreateTextOverlay(REFIID riid, void** object) {
    return CreateComObject<KrellTextOverlay>(riid, object);
}

}  // namespace

KRELL_MEDIA_CLASS(CLSID_KrellTextOverlay, "TextOverlay", CreateTextOverlay);
