// Gives the text overlay object arbitrary SetText texts and draws what it accepts onto frames of every colour
// code.
//
// Input: byte 0 holds flags (bit 0: the rest is only the subtitle, placed inside the SetText elements, so
// that the text itself reaches the drawing; bits 1-2: colour code; bit 3: bottom-up rows; bit 4: draw once
// more on a picture of another size), bytes 1-2 and 3-4 the picture width and height (little-endian, reduced
// to video sizes), bytes 5-6 the second picture's width and height in units of 8 pixels; the rest is UTF-16LE
// text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/media_library/fuzz_environment.h"
#include "media_objects/class_ids.h"
#include "media_objects/codecs.h"
#include "media_objects/color_space.h"
#include "media_objects/media_data.h"
#include "platform/bstr.h"
#include "platform/com_ptr.h"
#include "platform/variant.h"

namespace {

constexpr ULONG kColors[4] = {kColorYuv420, kColorRgb32, kColorRgb24, kColorRgb16};

void Draw(IKrellTextOverlay* overlay, ULONG color, LONG width, LONG height) {
    ComPtr<IKrellUncompressedVideoFrame> frame =
        CreateFuzzObject<IKrellUncompressedVideoFrame>(CLSID_KrellUncompressedVideoFrame);
    if (FAILED(frame->put_ColorSpace(color)) || FAILED(frame->put_Width(width)) ||
        FAILED(frame->put_Height(height)) || FAILED(frame->SetDefaultProperties()) ||
        FAILED(frame->AllocateBuffer(-1)))
        std::abort();
    // Twice: the second call draws the kept layout.
    overlay->TransformFrame(frame.Get());
    overlay->TransformFrame(frame.Get());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartFuzzEnvironment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 7) return 0;
    const std::uint8_t flags = data[0];
    const LONG width = 1 + (data[1] | (data[2] << 8)) % 1280;
    const LONG height = 1 + (data[3] | (data[4] << 8)) % 720;
    const LONG width2 = 8 * (1 + data[5] % 160);
    const LONG height2 = 8 * (1 + data[6] % 90);
    const ULONG color = kColors[(flags >> 1) & 3] | ((flags & 8) ? kColorBottomUp : 0);

    std::u16string text;
    for (std::size_t i = 7; i + 1 < size; i += 2)
        text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    if (flags & 1) text = u"<SetText><TextSettings><Text>" + text + u"</Text></TextSettings></SetText>";

    ComPtr<IKrellTextOverlay> overlay = CreateFuzzObject<IKrellTextOverlay>(CLSID_KrellTextOverlay);
    BStr name(u"SetText");
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!value.bstrVal) std::abort();
    const HRESULT set = overlay->SetAdditionalParam(name.Get(), value);
    VariantClear(&value);
    if (FAILED(set)) return 0;

    VARIANT back;
    VariantInit(&back);
    if (SUCCEEDED(overlay->GetAdditionalParam(name.Get(), &back))) VariantClear(&back);
    Draw(overlay.Get(), color, width, height);
    if (flags & 16) Draw(overlay.Get(), color, width2, height2);
    return 0;
}
