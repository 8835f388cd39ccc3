// Raw RGB pictures as DIBs hold them: bottom-up (positive height) and top-down rows, rows padded to 4 bytes,
// 16, 24 and 32 bits, with the depth told by the packet size (ogmmerge writes 24 into every stream header).
// Each picture, brought to bgr24 by libswscale as ffmpeg brings it, equals ffmpeg's decode of the AVI the
// fixture was made from; the red bar drawn over the top rows must come out at the top.
#include <cstdlib>

extern "C" {
#include <libswscale/swscale.h>
}

#include "delivery_test_support.h"
#include "media_objects/color_space.h"

namespace {

// The delivered picture (rows top-down, as Describe packs them) as bgr24.
std::vector<BYTE> AsBgr24(const FrameInfo& frame) {
    const int width = frame.width, height = std::abs(static_cast<int>(frame.height));
    AVPixelFormat format = AV_PIX_FMT_NONE;
    switch (frame.color & kColorMask) {
        case kColorRgb16:
            format = AV_PIX_FMT_RGB555LE;
            break;
        case kColorRgb24:
            format = AV_PIX_FMT_BGR24;
            break;
        case kColorRgb32:
            format = AV_PIX_FMT_BGR0;
            break;
        default:
            return {};
    }
    const int bytesPerPixel = RgbBytesPerPixel(frame.color);
    if (frame.bytes.size() != static_cast<std::size_t>(width) * height * bytesPerPixel) return {};
    std::vector<BYTE> out(static_cast<std::size_t>(width) * height * 3);
    SwsContext* scaler = sws_getContext(width, height, format, width, height, AV_PIX_FMT_BGR24, SWS_BICUBIC,
                                        nullptr, nullptr, nullptr);
    if (!scaler) return {};
    const uint8_t* source[4] = {frame.bytes.data()};
    const int sourceStride[4] = {width * bytesPerPixel};
    uint8_t* target[4] = {out.data()};
    const int targetStride[4] = {width * 3};
    sws_scale(scaler, source, sourceStride, 0, height, target, targetStride);
    sws_freeContext(scaler);
    return out;
}

// Whether pixel x of a delivered row (top-down, the frame's own depth) is the bar's red, read from the bytes
// themselves rather than through libswscale.
bool IsRed(const FrameInfo& frame, int row, int x) {
    const int bytesPerPixel = RgbBytesPerPixel(frame.color);
    const BYTE* p = frame.bytes.data() + (static_cast<std::size_t>(row) * frame.width + x) * bytesPerPixel;
    int b = p[0], g = p[1], r = p[2];
    if (bytesPerPixel == 2) {
        const int v = p[0] | (p[1] << 8);
        b = (v & 31) << 3, g = ((v >> 5) & 31) << 3, r = ((v >> 10) & 31) << 3;
    }
    return b < 40 && g < 40 && r > 215;
}

struct RawCase {
    int bits;
    int width;
    bool bottomUp;
};

std::string FixtureName(const RawCase& c) {
    return "ogm_rgb" + std::to_string(c.bits) + "_" + std::to_string(c.width) + "_" +
           (c.bottomUp ? "bottomup" : "topdown") + ".ogm";
}

std::vector<RawCase> AllRawCases() {
    std::vector<RawCase> cases;
    for (int bits : {16, 24, 32})
        for (int width : {158, 160, 161})
            for (bool bottomUp : {true, false}) cases.push_back({bits, width, bottomUp});
    return cases;
}

class RawPicture : public ::testing::TestWithParam<RawCase> {};

TEST_P(RawPicture, EqualsFfmpegsDecodeOfTheSourceTheRightWayUp) {
    const RawCase& c = GetParam();
    const std::string name = FixtureName(c);
    std::vector<std::string> truth;
    for (const TruthFrame& f : ReadTruthFrames(name + ".framemd5")) truth.push_back(f.md5);
    ASSERT_EQ(truth.size(), 3u) << name;
    ComPtr<IOGMFile3> component = OpenComponent(Fixture(name));
    ASSERT_TRUE(component);
    const ULONG expectedColor = (c.bits == 16   ? kColorRgb16
                                 : c.bits == 24 ? kColorRgb24
                                                : kColorRgb32) |
                                (c.bottomUp ? kColorBottomUp : 0);
    // The published format says what the frames are, although the stream header names 24 bits.
    ComPtr<IUnknown> format;
    ASSERT_EQ(component->get_videoFormat(format.ReleaseAndGetAddressOf()), S_OK);
    ULONG published = 0;
    format.As<IKrellVideoFormat>()->get_ColorSpace(&published);
    EXPECT_EQ(published, expectedColor);
    const std::vector<FrameInfo> frames = ReadAllVideo(component.Get());
    ASSERT_EQ(frames.size(), truth.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(name + " picture " + std::to_string(i));
        EXPECT_EQ(frames[i].color, expectedColor);
        EXPECT_EQ(frames[i].width, c.width);
        const std::vector<BYTE> bgr = AsBgr24(frames[i]);
        ASSERT_EQ(bgr.size(), static_cast<std::size_t>(c.width) * 24 * 3);
        EXPECT_EQ(Md5Hex(bgr.data(), bgr.size()), truth[i]);
        // The bar fills rows 0-3 of the picture; row 4 on shows the test picture. The last column is left
        // out: ffmpeg's 16-bit conversion of the odd width does not give it pure red in the source either.
        const int columns = c.width - 1;
        for (int row : {0, 3, 4, 23}) {
            int red = 0;
            for (int x = 0; x < columns; ++x) red += IsRed(frames[i], row, x);
            if (row < 4)
                EXPECT_EQ(red, columns) << "row " << row;
            else
                EXPECT_LT(red, columns / 2) << "row " << row;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RawPicture, ::testing::ValuesIn(AllRawCases()),
                         [](const ::testing::TestParamInfo<RawCase>& info) {
                             std::string name = FixtureName(info.param);
                             return name.substr(0, name.size() - 4);
                         });

}  // namespace
