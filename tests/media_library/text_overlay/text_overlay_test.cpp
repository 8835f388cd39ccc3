// The text overlay object: what it accepts as SetText text and what it draws on each kind of raw frame.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "media_objects/class_ids.h"
#include "media_objects/codecs.h"
#include "media_objects/color_space.h"
#include "platform/bstr.h"
#include "platform/variant.h"
#include "tests/media_library/audio_codecs/media_test_env.h"

namespace {

// The text goes in unescaped, so callers write markup characters as entities; the tests also use
// this to slip in malformed references. Time stands before Delay because the reverse order is
// refused.
std::u16string Xml(const std::u16string& text) {
    return u"<SetText><TextSettings><Text>" + text +
           u"</Text><Time>1234</Time><Delay>766</Delay></TextSettings></SetText>";
}

// The name is copied into a BSTR that is freed once the call returns; value remains the caller's.
HRESULT SetParam(IKrellTextOverlay* overlay, const std::u16string& name, const VARIANT& value) {
    BSTR n = SysAllocStringLen(name.data(), static_cast<UINT>(name.size()));
    const HRESULT hr = overlay->SetAdditionalParam(n, value);
    SysFreeString(n);
    return hr;
}

// Passes the XML as a VT_BSTR variant. The result is returned unchecked, because the tests use
// this for text that must be refused as well as for text that must be accepted.
HRESULT SetText(IKrellTextOverlay* overlay, const std::u16string& xml) {
    Variant v;
    v.Get()->vt = VT_BSTR;
    v.Get()->bstrVal = SysAllocStringLen(xml.data(), static_cast<UINT>(xml.size()));
    return SetParam(overlay, u"SetText", *v.Get());
}

// Returns the decoded content of the Text element, not the XML that was set. If the variant holds
// something else, the marker string makes the comparison fail instead of a wrong union member
// being read as a pointer.
std::u16string GetText(IKrellTextOverlay* overlay) {
    BSTR n = SysAllocString(u"SetText");
    Variant v;
    EXPECT_EQ(overlay->GetAdditionalParam(n, v.Get()), S_OK);
    SysFreeString(n);
    if (v.Get()->vt != VT_BSTR) return u"<not a string>";
    return std::u16string(v.Get()->bstrVal, SysStringLen(v.Get()->bstrVal));
}

// An empty text skips SetText altogether, which leaves the overlay as it was created. Other text
// passes through Xml and has to be escaped already.
ComPtr<IKrellTextOverlay> MakeOverlay(const std::u16string& text) {
    ComPtr<IKrellTextOverlay> overlay = CreateMedia<IKrellTextOverlay>(CLSID_KrellTextOverlay);
    if (!text.empty()) {
        EXPECT_EQ(SetText(overlay.Get(), Xml(text)), S_OK);
    }
    return overlay;
}

// A frame of `color` filled with mid grey (YUV: a tinted grey, so that chroma changes show).
ComPtr<IKrellUncompressedVideoFrame> MakeFrame(ULONG color, int width = 320, int height = 240) {
    ComPtr<IKrellUncompressedVideoFrame> f =
        CreateMedia<IKrellUncompressedVideoFrame>(CLSID_KrellUncompressedVideoFrame);
    f->put_ColorSpace(color);
    f->put_Width(width);
    f->put_Height(height);
    EXPECT_EQ(f->SetDefaultProperties(), S_OK);
    // No size is given with -1, so the fill below asks the frame for the size. Colour space, width
    // and height have to be set before this point.
    EXPECT_EQ(f->AllocateBuffer(-1), S_OK);
    BYTE* b = nullptr;
    LONG size = 0;
    f->get_Buffer(&b);
    f->get_BufferSize(&size);
    if ((color & kColorMask) == kColorYuv420) {
        const size_t luma = static_cast<size_t>(width) * height;
        // Chroma is halved in both directions and rounded up: a 7 x 7 frame has 4 x 4 = 16 samples
        // per chroma plane, 49 + 16 + 16 = 81 bytes in all. The fill relies on the three planes
        // following each other without row padding.
        const size_t chroma = static_cast<size_t>((width + 1) / 2) * ((height + 1) / 2);
        std::memset(b, 128, luma);
        std::memset(b + luma, 100, chroma);
        std::memset(b + luma + chroma, 160, chroma);
    } else if ((color & kColorMask) == kColorRgb16) {
        // Low byte first, the pair is 0x4210, which is 0 10000 10000 10000 in binary: 16 in each
        // five-bit channel. The i + 1 bound keeps the second write inside a buffer of odd size.
        for (LONG i = 0; i + 1 < size; i += 2) b[i] = 0x10, b[i + 1] = 0x42;  // 16,16,16 of 31
    } else {
        std::memset(b, 128, static_cast<size_t>(size));
    }
    return f;
}

// Holds the bytes in memory order, whichever way up the rows are; ChangedRows does the mapping to
// picture rows.
std::vector<uint8_t> Snapshot(IKrellUncompressedVideoFrame* f) {
    return BufferBytes(f);
}

// Rows of the picture (counted from its top) in which a byte of plane `plane` differs.
std::vector<bool> ChangedRows(IKrellUncompressedVideoFrame* f, const std::vector<uint8_t>& before,
                              int plane = 0) {
    ULONG color = 0;
    LONG width = 0, height = 0, stride = 0;
    BYTE *buffer = nullptr, *p = nullptr;
    f->get_ColorSpace(&color);
    f->get_Width(&width);
    f->get_Height(&height);
    f->get_Buffer(&buffer);
    f->get_Plane(plane, &p);
    f->get_Stride(plane, &stride);
    const int rows = plane == 0 ? height : (height + 1) / 2;
    // before covers the whole buffer while p points at one plane, so the plane's offset is needed
    // to find the same row in both.
    const size_t offset = static_cast<size_t>(p - buffer);
    std::vector<bool> changed(static_cast<size_t>(rows), false);
    for (int r = 0; r < rows; ++r) {
        // In a bottom-up frame the top row of the picture is last in memory: with 240 rows,
        // picture row 0 is memory row 239.
        const int memoryRow = (color & kColorBottomUp) ? rows - 1 - r : r;
        const size_t start = offset + static_cast<size_t>(memoryRow) * stride;
        // start counts from the beginning of the buffer and p from the plane, hence the
        // subtraction. The whole stride is compared, so a write into the row padding counts as a
        // change too.
        changed[static_cast<size_t>(r)] =
            std::memcmp(before.data() + start, p + (start - offset), stride) != 0;
    }
    return changed;
}

// Gives -1 when no row changed, so a check for a minimum row also fails if nothing was drawn.
int FirstChanged(const std::vector<bool>& rows) {
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i]) return static_cast<int>(i);
    return -1;
}

// name becomes the suffix of the test's name, so it must be unique in the list and use only
// letters, digits and underscores.
struct ColorCase {
    ULONG color;
    const char* name;
};

class EveryColorCode : public ::testing::TestWithParam<ColorCase> {};

// The text lands in the bottom band of the picture, top and bottom-up rows alike, and nowhere near the top.
TEST_P(EveryColorCode, DrawsInTheBottomBandOnly) {
    const ULONG color = GetParam().color;
    ComPtr<IKrellTextOverlay> overlay = MakeOverlay(u"Hello, World");
    ComPtr<IKrellUncompressedVideoFrame> frame = MakeFrame(color);
    const std::vector<uint8_t> before = Snapshot(frame.Get());
    ASSERT_EQ(overlay->TransformFrame(frame.Get()), S_OK);
    const std::vector<bool> rows = ChangedRows(frame.Get(), before);
    int bottom = 0;
    // Adds up the changed rows among the lowest 60 of the 240; more than 10 must have changed.
    // Rows 120 to 179 are not checked either way, which leaves room for the height of the letters.
    for (int r = 180; r < 240; ++r) bottom += rows[static_cast<size_t>(r)];
    EXPECT_GT(bottom, 10);
    for (int r = 0; r < 120; ++r) EXPECT_FALSE(rows[static_cast<size_t>(r)]) << "row " << r;
    if ((color & kColorMask) == kColorYuv420) {
        for (int plane : {1, 2}) {
            const std::vector<bool> chroma = ChangedRows(frame.Get(), before, plane);
            // The 240 luma rows give 120 chroma rows, so chroma row 60 corresponds to luma row
            // 120, the same limit as above. Chroma row 110 covers luma rows 220 and 221, where the
            // text must have changed the tint.
            EXPECT_GE(FirstChanged(chroma), 60);
            EXPECT_TRUE(chroma[110]);
        }
    }
}

// Each of the four pixel layouts appears twice, once with top-down and once with bottom-up rows.
INSTANTIATE_TEST_SUITE_P(TextOverlay, EveryColorCode,
                         ::testing::Values(ColorCase{kColorYuv420, "yuv420"}, ColorCase{kColorRgb32, "rgb32"},
                                           ColorCase{kColorRgb24, "rgb24"}, ColorCase{kColorRgb16, "rgb555"},
                                           ColorCase{kColorYuv420 | kColorBottomUp, "yuv420_bottom_up"},
                                           ColorCase{kColorRgb32 | kColorBottomUp, "rgb32_bottom_up"},
                                           ColorCase{kColorRgb24 | kColorBottomUp, "rgb24_bottom_up"},
                                           ColorCase{kColorRgb16 | kColorBottomUp, "rgb555_bottom_up"}),
                         [](const auto& info) { return std::string(info.param.name); });

// White letters in a black outline: the darkest pixel drawn is near black, the brightest near white.
TEST(TextOverlay, OutlineIsDarkerThanFill) {
    ComPtr<IKrellTextOverlay> overlay = MakeOverlay(u"Outlined");
    for (ULONG color : {kColorRgb32, kColorYuv420}) {
        ComPtr<IKrellUncompressedVideoFrame> frame = MakeFrame(color);
        const std::vector<uint8_t> before = Snapshot(frame.Get());
        ASSERT_EQ(overlay->TransformFrame(frame.Get()), S_OK);
        const std::vector<uint8_t> after = Snapshot(frame.Get());
        // In the YUV frame the first 320 * 240 = 76800 bytes are luma; the chroma bytes behind
        // them say nothing about brightness.
        const size_t end = color == kColorYuv420 ? 320 * 240 : after.size();  // luma only
        // The starting values are the wrong way round on purpose: if no byte changes, darkest
        // stays 255 and brightest 0, and both checks fail.
        int darkest = 255, brightest = 0;
        for (size_t i = 0; i < end; ++i) {
            // Untouched background is skipped, so only bytes the overlay altered enter the two
            // extremes.
            if (after[i] == before[i]) continue;
            darkest = std::min<int>(darkest, after[i]);
            brightest = std::max<int>(brightest, after[i]);
        }
        EXPECT_LE(darkest, 40);
        EXPECT_GE(brightest, 200);
    }
}

// Draws on a fresh frame each time, so results from different states of the overlay can be
// compared byte for byte.
std::vector<uint8_t> Drawn(IKrellTextOverlay* overlay, ULONG color = kColorRgb24) {
    ComPtr<IKrellUncompressedVideoFrame> frame = MakeFrame(color);
    EXPECT_EQ(overlay->TransformFrame(frame.Get()), S_OK);
    return Snapshot(frame.Get());
}

TEST(TextOverlay, NoTextOrEmptyTextLeavesTheFrame) {
    ComPtr<IKrellTextOverlay> overlay = CreateMedia<IKrellTextOverlay>(CLSID_KrellTextOverlay);
    // MakeFrame fills frames of the same format identically, so a separate frame can serve as the
    // reference.
    const std::vector<uint8_t> untouched = Snapshot(MakeFrame(kColorRgb24).Get());
    EXPECT_EQ(Drawn(overlay.Get()), untouched);
    // Showing text in between proves that this overlay does draw, and that an empty text removes
    // the one set before.
    ASSERT_EQ(SetText(overlay.Get(), Xml(u"Shown")), S_OK);
    EXPECT_NE(Drawn(overlay.Get()), untouched);
    ASSERT_EQ(SetText(overlay.Get(), Xml(u"")), S_OK);
    EXPECT_EQ(Drawn(overlay.Get()), untouched);
}

TEST(TextOverlay, DecodesEntitiesAndCharacterReferences) {
    ComPtr<IKrellTextOverlay> overlay = CreateMedia<IKrellTextOverlay>(CLSID_KrellTextOverlay);
    // Covers named entities, a literal accent and decimal and hexadecimal references: 233 is
    // U+00E9. U+1F600 does not fit in one UTF-16 unit and must come back as a surrogate pair.
    ASSERT_EQ(SetText(overlay.Get(), Xml(u"&lt;i&gt; &amp; &quot;&apos; caf\u00e9 &#233;&#x263A;&#x1F600;")),
              S_OK);
    EXPECT_EQ(GetText(overlay.Get()), u"<i> & \"' caf\u00e9 \u00e9\u263A\U0001F600");
    // Time and Delay may be left out, and white space may separate the elements.
    ASSERT_EQ(SetText(overlay.Get(),
                      u" <SetText>\n <TextSettings><Text>two\nlines</Text></TextSettings> </SetText>\n"),
              S_OK);
    EXPECT_EQ(GetText(overlay.Get()), u"two\nlines");
}

// Malformed text is refused as a whole: the text set before stays and is drawn as before.
TEST(TextOverlay, MalformedXmlChangesNothing) {
    ComPtr<IKrellTextOverlay> overlay = MakeOverlay(u"Before");
    const std::vector<uint8_t> drawn = Drawn(overlay.Get());
    // The cases run from missing and mismatched tags through bad references to misplaced elements.
    // Among the references, 0, the lone surrogate D800 and 110000, one past the last code point,
    // are refused though their syntax is fine. Among the elements, a Time with letters or too many
    // digits, Delay before Time, an unknown element, an attribute and anything after the root are
    // refused.
    const std::u16string cases[] = {
        u"",
        u"Before",
        u"<SetText>",
        u"<SetText><TextSettings><Text>After</Text></TextSettings>",
        u"<SetText><TextSettings><Text>After</Text>",
        u"<SetText><TextSettings><Text>After",
        u"<SetText><TextSettings><Text>After</Txt></TextSettings></SetText>",
        u"<SetText><TextSettings><Text>A<b</Text></TextSettings></SetText>",
        Xml(u"A&bogus;"),
        Xml(u"A&amp"),
        Xml(u"A&#;"),
        Xml(u"A&#0;"),
        Xml(u"A&#xD800;"),
        Xml(u"A&#x110000;"),
        Xml(u"A&#12a;"),
        u"<SetText><TextSettings><Text>After</Text><Time>12a</Time></TextSettings></SetText>",
        u"<SetText><TextSettings><Text>After</Text><Time>99999999999999999999</Time></TextSettings></"
        u"SetText>",
        u"<SetText><TextSettings><Text>After</Text><Delay>1</Delay><Time>1</Time></TextSettings></SetText>",
        u"<SetText><TextSettings><Text>After</Text><Color>1</Color></TextSettings></SetText>",
        u"<SetText a=\"1\"><TextSettings><Text>After</Text></TextSettings></SetText>",
        u"<SetText><TextSettings><Text>After</Text></TextSettings></SetText>junk",
        u"<SetText><TextSettings><Text>After</Text></TextSettings></SetText><SetText/>",
        u"<Other><TextSettings><Text>After</Text></TextSettings></Other>",
        u"<SetText><Text>After</Text></SetText>",
    };
    // The text is read back after each case, so a parser that stored "After" before it met the
    // error is caught at the case that caused it.
    for (const std::u16string& xml : cases) {
        EXPECT_TRUE(FAILED(SetText(overlay.Get(), xml))) << Utf8FromUtf16(xml);
        EXPECT_EQ(GetText(overlay.Get()), u"Before") << Utf8FromUtf16(xml);
    }
    // A well-formed variant of the wrong type must be refused under the name SetText.
    Variant number;
    number.Get()->vt = VT_I4;
    number.Get()->lVal = 5;
    EXPECT_TRUE(FAILED(SetParam(overlay.Get(), u"SetText", *number.Get())));
    // Other parameters are not the overlay's business.
    EXPECT_EQ(SetParam(overlay.Get(), u"Color", *number.Get()), S_OK);
    EXPECT_EQ(GetText(overlay.Get()), u"Before");
    EXPECT_EQ(Drawn(overlay.Get()), drawn);
}

// Rows count from the top, so a smaller result means that the text reaches higher.
int TopOfText(const std::u16string& text, int width = 320) {
    ComPtr<IKrellTextOverlay> overlay = MakeOverlay(text);
    ComPtr<IKrellUncompressedVideoFrame> frame = MakeFrame(kColorRgb24, width, 240);
    const std::vector<uint8_t> before = Snapshot(frame.Get());
    EXPECT_EQ(overlay->TransformFrame(frame.Get()), S_OK);
    return FirstChanged(ChangedRows(frame.Get(), before));
}

// Newlines and wrapping stack lines upward from the bottom; long lines stay inside the side margins.
TEST(TextOverlay, StacksLinesFromTheBottom) {
    const int one = TopOfText(u"One line");
    const int two = TopOfText(u"One line\nand another");
    const int wrapped = TopOfText(u"A sentence far too long to stand on one line of a small picture wraps");
    ASSERT_GT(one, 0);
    // The top must rise by more than 8 rows, so a slightly taller letter is not taken for a second
    // line: if one line starts at row 210, two must start above row 202.
    EXPECT_LT(two, one - 8);
    EXPECT_LT(wrapped, one - 8);

    ComPtr<IKrellTextOverlay> overlay =
        MakeOverlay(u"Averyveryverylongwordthatcannotbewrappedatspaces at all");
    ComPtr<IKrellUncompressedVideoFrame> frame = MakeFrame(kColorRgb24, 160, 120);
    const std::vector<uint8_t> before = Snapshot(frame.Get());
    ASSERT_EQ(overlay->TransformFrame(frame.Get()), S_OK);
    const std::vector<uint8_t> after = Snapshot(frame.Get());
    // Rows are padded to a multiple of four bytes; 160 * 3 = 480 is one already, so the stride is
    // 480.
    const size_t stride = (160 * 3 + 3) / 4 * 4;
    // Compares three pixels at either edge of each row, columns 0 to 2 and 157 to 159, with the
    // frame before drawing.
    for (size_t row = 0; row < 120; ++row)
        for (size_t x = 0; x < 3; ++x)
            for (size_t k = 0; k < 3; ++k) {
                EXPECT_EQ(after[row * stride + x * 3 + k], before[row * stride + x * 3 + k]);
                EXPECT_EQ(after[row * stride + (159 - x) * 3 + k], before[row * stride + (159 - x) * 3 + k]);
            }
}

// Pictures too small for the text, huge text and broken frames: clipped or refused, never written out of
// bounds.
TEST(TextOverlay, ClipsAndRefusesBrokenFrames) {
    // One line of 400 wide letters and one of 50 letters with descenders, far more than the small
    // frames below can hold.
    ComPtr<IKrellTextOverlay> overlay =
        MakeOverlay(std::u16string(400, u'W') + u"\n" + std::u16string(50, u'g'));
    // The odd sizes make the chroma planes round up, down to a single sample for the 1 x 1
    // picture. Clipped text still counts as success.
    for (ULONG color : {kColorYuv420, kColorRgb24, kColorRgb16 | kColorBottomUp}) {
        for (int size : {1, 7, 33}) {
            ComPtr<IKrellUncompressedVideoFrame> frame = MakeFrame(color, size, size);
            EXPECT_EQ(overlay->TransformFrame(frame.Get()), S_OK);
        }
    }
    ComPtr<IKrellUncompressedVideoFrame> small = MakeFrame(kColorRgb24);
    // The frame still says 320 x 240 in 24 bits, which needs 230400 bytes, so the overlay has to
    // compare the buffer's size with the picture's before it draws.
    ASSERT_EQ(small->AllocateBuffer(1000), S_OK);  // far less than 320 x 240 pixels
    EXPECT_TRUE(FAILED(overlay->TransformFrame(small.Get())));
    ComPtr<IKrellUncompressedVideoFrame> unknown = MakeFrame(kColorRgb24);
    // The code is changed only after allocation, so the buffer is large enough and the colour
    // space alone is the reason for the refusal.
    unknown->put_ColorSpace(0x10);
    EXPECT_TRUE(FAILED(overlay->TransformFrame(unknown.Get())));
    // Audio data also offers IKrellMediaData, so the call compiles and the overlay has to find out
    // for itself that this is no video frame.
    ComPtr<IKrellMediaData> audio = CreateMedia<IKrellMediaData>(CLSID_KrellAudioData);
    EXPECT_EQ(overlay->TransformFrame(audio.Get()), E_INVALIDARG);
    EXPECT_EQ(overlay->TransformFrame(nullptr), E_POINTER);
}

// A word far longer than a narrow picture is wide is cut into pieces of one character or so, each a line; the
// cutting measures every character once (it once measured the whole rest of the word for every piece, which
// took hours for a text this long).
TEST(TextOverlay, CutsAVeryLongWordOnANarrowPicture) {
    ComPtr<IKrellTextOverlay> overlay = MakeOverlay(std::u16string(20000, u'W'));
    ComPtr<IKrellUncompressedVideoFrame> frame = MakeFrame(kColorRgb24, 4, 576);
    const std::vector<uint8_t> before = Snapshot(frame.Get());
    ASSERT_EQ(overlay->TransformFrame(frame.Get()), S_OK);
    const std::vector<bool> changed = ChangedRows(frame.Get(), before);
    // The last line sits in the bottom band; the lines above it stack up past the top of the picture.
    EXPECT_NE(std::find(changed.begin() + 480, changed.end(), true), changed.end());
    // The end of the searched range, not changed.end(), is what find returns when none of the top
    // 96 rows has changed.
    EXPECT_NE(std::find(changed.begin(), changed.begin() + 96, true), changed.begin() + 96);
}

// Expects rgb to hold width * height * 3 bytes, red first, top row first, without row padding.
// Returns false if the file can't be opened, written or closed.
bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports errors by jumping back to this setjmp, so a failure in a later png call also
    // ends in this clean-up. png, info and file are not changed after this point and therefore
    // keep their values across the jump. If creating png failed, info is null and setjmp is not
    // reached.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) png_write_row(png, rgb.data() + static_cast<size_t>(y) * width * 3);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may reach the disk only on closing, so the result of fclose decides whether
    // the file was written.
    return std::fclose(file) == 0;
}

// A picture to look at: a bottom-up 24-bit frame above a YUV frame, each on a colour gradient, the text drawn
// on both. Written to $KRELL_OVERLAY_PNG when set.
TEST(TextOverlay, WritesAPictureToLookAt) {
    const int w = 480, h = 270;
    ComPtr<IKrellTextOverlay> overlay = MakeOverlay(
        u"Subtitles drawn by the overlay\nwith &lt;entities&gt; &amp; accents: caf\u00e9, na\u00efve");
    ComPtr<IKrellUncompressedVideoFrame> rgb = MakeFrame(kColorRgb24 | kColorBottomUp, w, h);
    ComPtr<IKrellUncompressedVideoFrame> yuv = MakeFrame(kColorYuv420, w, h);
    BYTE *pr = nullptr, *py = nullptr;
    rgb->get_Buffer(&pr);
    yuv->get_Buffer(&py);
    const size_t stride = (w * 3 + 3) / 4 * 4;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The frame is bottom-up, so picture row y lies in memory row h - 1 - y.
            BYTE* p = pr + static_cast<size_t>(h - 1 - y) * stride + x * 3;
            // Bytes are stored blue, green, red: blue grows from left to right, green from top to
            // bottom, and red stays at 200.
            p[0] = static_cast<BYTE>(255 * x / w), p[1] = static_cast<BYTE>(255 * y / h), p[2] = 200;
            // Only luma gets a gradient, from 40 at the left to 219 at the right; chroma keeps the
            // tint from MakeFrame.
            py[static_cast<size_t>(y) * w + x] = static_cast<BYTE>(40 + 180 * x / w);
        }
    // pr and py were fetched before drawing and are read again afterwards, so the drawing must
    // happen in place in the same buffers.
    ASSERT_EQ(overlay->TransformFrame(rgb.Get()), S_OK);
    ASSERT_EQ(overlay->TransformFrame(yuv.Get()), S_OK);

    // Room for two pictures of w x h, one above the other, at three bytes a pixel.
    std::vector<uint8_t> image(static_cast<size_t>(w) * h * 2 * 3);
    const size_t luma = static_cast<size_t>(w) * h, chroma = static_cast<size_t>((w + 1) / 2) * ((h + 1) / 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const BYTE* p = pr + static_cast<size_t>(h - 1 - y) * stride + x * 3;
            uint8_t* top = &image[(static_cast<size_t>(y) * w + x) * 3];
            // The frame stores blue first and PNG wants red first, so the outer two bytes swap
            // places.
            top[0] = p[2], top[1] = p[1], top[2] = p[0];
            const double Y = py[static_cast<size_t>(y) * w + x] - 16.0;
            // One chroma sample serves a block of 2 x 2 pixels: x = 5, y = 3 uses row 1, column 2,
            // which is index 1 * 240 + 2 = 242.
            const size_t ci = static_cast<size_t>(y / 2) * ((w + 1) / 2) + x / 2;
            const double U = py[luma + ci] - 128.0, V = py[luma + chroma + ci] - 128.0;
            // Converts video-range YUV, with black at 16 and neutral chroma at 128, to RGB. The
            // results can leave the byte range: luma 40 with U 100 gives a blue of about 27.9 -
            // 56.5 = -28.5, which the clamp below turns into 0.
            const double rgbValues[3] = {1.164 * Y + 1.596 * V, 1.164 * Y - 0.392 * U - 0.813 * V,
                                         1.164 * Y + 2.017 * U};
            uint8_t* bottom = &image[(static_cast<size_t>(y + h) * w + x) * 3];
            for (int k = 0; k < 3; ++k)
                bottom[k] = static_cast<uint8_t>(std::clamp(rgbValues[k], 0.0, 255.0));
        }
    // Without the variable the picture goes to the scratch directory, so the writing is tested on
    // every run.
    const char* wanted = std::getenv("KRELL_OVERLAY_PNG");
    const std::string path = wanted ? wanted : (ScratchDir() / "text_overlay.png").string();
    EXPECT_TRUE(WritePng(path, w, 2 * h, image)) << path;
}

}  // namespace
