// The libavcodec Video-for-Windows decompressor, driven through the Video Compression Manager as the
// component drives it.
#include "media_library/video_codec/vfw_avcodec.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/media_library/video_codec/video_test_media.h"

namespace {

// Describes a compressed stream as a packed 24-bit picture. biSizeImage here is only the unpadded
// picture size, 160 x 120 x 3 = 57600 for example; DecodeAndCompare replaces it with the packet's
// length before each decode.
BITMAPINFOHEADER InputHeader(DWORD fourcc, LONG width, LONG height) {
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = fourcc;
    header.biSizeImage = static_cast<DWORD>(width * height * 3);
    return header;
}

// Each test gets a decompressor session of its own, so no format or decoder state passes from one
// test to the next.
class AvcodecDecompressorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The media module installs the decompressor when it is loaded; the test program links it.
        session_ = ICOpen(ICTYPE_VIDEO, kAvcodecVfwHandler, ICMODE_DECOMPRESS);
        ASSERT_NE(session_, nullptr);
    }
    void TearDown() override {
        // TearDown also runs after the assertion in SetUp has failed, when there is no session to
        // close.
        if (session_) {
            EXPECT_EQ(ICClose(session_), ICERR_OK);
        }
    }

    // Decodes every packet of the fixture's video through the session and compares with ffmpeg's bgr24.
    void DecodeAndCompare(const char* name, const char* fourcc);

    HIC session_ = nullptr;
};

TEST_F(AvcodecDecompressorTest, IsInstalledOnce) {
    int found = 0;
    ICINFO info{};
    // The index stands in for the handler here, and the walk ends at the first index ICInfo has no
    // driver for. A second installation would show up as a count of 2.
    for (DWORD i = 0; ICInfo(ICTYPE_VIDEO, i, &info); ++i)
        if (info.fccHandler == kAvcodecVfwHandler) ++found;
    EXPECT_EQ(found, 1);
}

// Accepted is what libavformat's RIFF table maps to a decoder, in any case; the rest is refused.
TEST_F(AvcodecDecompressorTest, AnswersTheQueryFromTheRiffTable) {
    struct QueryCase {
        const char* fourcc;
        bool accepted;
    };
    const QueryCase cases[] = {
        {"XVID", true}, {"xvid", true}, {"FMP4", true}, {"DX50", true},  {"DIV3", true},
        {"H264", true}, {"avc1", true}, {"MJPG", true}, {"Q9Z!", false}, {"ZZZZ", false},
    };
    for (const QueryCase& c : cases) {
        BITMAPINFOHEADER in =
            InputHeader(MakeFourCC(c.fourcc[0], c.fourcc[1], c.fourcc[2], c.fourcc[3]), 160, 120);
        // With no output header in the last argument, the answer depends on the input format
        // alone.
        LRESULT answer =
            ICSendMessage(session_, ICM_DECOMPRESS_QUERY, reinterpret_cast<std::uintptr_t>(&in), 0);
        EXPECT_EQ(answer == ICERR_OK, c.accepted) << c.fourcc;
    }
}

// The output format is 24-bit BI_RGB, bottom-up, with DIB rows padded to 4 bytes.
TEST_F(AvcodecDecompressorTest, FillsTheOutputHeader) {
    BITMAPINFOHEADER in = InputHeader(MakeFourCC("XVID"), 162, 90);
    auto dw1 = reinterpret_cast<std::uintptr_t>(&in);
    // Without a place to write to, the message returns the size the format needs instead of
    // ICERR_OK.
    EXPECT_EQ(ICSendMessage(session_, ICM_DECOMPRESS_GET_FORMAT, dw1, 0),
              static_cast<LRESULT>(sizeof(BITMAPINFOHEADER)));
    BITMAPINFOHEADER out;
    // The filler bytes make a field the decompressor leaves unwritten fail the checks below, where
    // zeros might hide it.
    std::memset(&out, 0xAB, sizeof(out));
    ASSERT_EQ(ICSendMessage(session_, ICM_DECOMPRESS_GET_FORMAT, dw1, reinterpret_cast<std::uintptr_t>(&out)),
              ICERR_OK);
    EXPECT_EQ(out.biSize, sizeof(BITMAPINFOHEADER));
    EXPECT_EQ(out.biWidth, 162);
    EXPECT_EQ(out.biHeight, 90);
    EXPECT_EQ(out.biPlanes, 1);
    EXPECT_EQ(out.biBitCount, 24);
    EXPECT_EQ(out.biCompression, BI_RGB);
    EXPECT_EQ(out.biSizeImage, 488u * 90u);  // 162 * 3 = 486, padded to 488
    EXPECT_EQ(ICSendMessage(session_, ICM_DECOMPRESS_QUERY, dw1, reinterpret_cast<std::uintptr_t>(&out)),
              ICERR_OK);

    // Only the depth differs from the header just accepted, so the refusal is down to that. BEGIN
    // has to refuse it as well as the query.
    BITMAPINFOHEADER thirtyTwo = out;
    thirtyTwo.biBitCount = 32;
    EXPECT_NE(
        ICSendMessage(session_, ICM_DECOMPRESS_QUERY, dw1, reinterpret_cast<std::uintptr_t>(&thirtyTwo)),
        ICERR_OK);
    EXPECT_NE(
        ICSendMessage(session_, ICM_DECOMPRESS_BEGIN, dw1, reinterpret_cast<std::uintptr_t>(&thirtyTwo)),
        ICERR_OK);
}

// Streams decode to the pictures ffmpeg gives as bgr24, stored bottom-up: the lower-case FOURCC "xvid", and
// full-range MJPEG (yuvj422p), whose range must be kept on the way to RGB.
TEST_F(AvcodecDecompressorTest, DecodesToBottomUpBgr) {
    struct StreamCase {
        const char* file;
        const char* fourcc;
    } cases[] = {{"ogm_xvid_lowercase_fourcc.ogm", "xvid"}, {"ogm_mjpeg_422.ogm", "mjpg"}};
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.file);
        DecodeAndCompare(c.file, c.fourcc);
        // A fatal assertion inside the helper returns only from the helper. Stopping here keeps
        // the next stream from running on a session that may still be in the middle of decoding.
        if (HasFatalFailure()) return;
    }
}

// Follows the driver's order: query, output format, begin, one decompress call per packet, end.
// The n-th picture that comes out is held against the n-th reference frame.
void AvcodecDecompressorTest::DecodeAndCompare(const char* name, const char* fourcc) {
    const std::filesystem::path file = Fixture(name);
    DemuxedVideo video = DemuxVideo(file);
    ASSERT_FALSE(video.packets.empty());
    BITMAPINFOHEADER in =
        InputHeader(MakeFourCC(fourcc[0], fourcc[1], fourcc[2], fourcc[3]), video.width, video.height);
    auto dw1 = reinterpret_cast<std::uintptr_t>(&in);
    ASSERT_EQ(ICSendMessage(session_, ICM_DECOMPRESS_QUERY, dw1, 0), ICERR_OK);
    BITMAPINFOHEADER out = in;
    ASSERT_EQ(ICSendMessage(session_, ICM_DECOMPRESS_GET_FORMAT, dw1, reinterpret_cast<std::uintptr_t>(&out)),
              ICERR_OK);
    ASSERT_EQ(ICSendMessage(session_, ICM_DECOMPRESS_BEGIN, dw1, reinterpret_cast<std::uintptr_t>(&out)),
              ICERR_OK);

    const std::size_t rowBytes = static_cast<std::size_t>(video.width) * 3;
    // Rounds up to a multiple of 4: a width of 162 gives 486 bytes, and 489 / 4 * 4 = 488. The
    // reference rows stay packed at 486.
    const std::size_t stride = (rowBytes + 3) / 4 * 4;
    std::vector<std::vector<std::uint8_t>> reference =
        FfmpegRawFrames(file, "bgr24", rowBytes * video.height);
    std::vector<std::uint8_t> picture(out.biSizeImage);
    std::size_t decoded = 0;
    for (const DemuxedPacket& packet : video.packets) {
        // ICDecompress takes a pointer to writable data, and the packet is const, so it gets a
        // copy.
        std::vector<std::uint8_t> data = packet.data;
        // The header is what tells the decompressor how many bytes this packet has.
        in.biSizeImage = static_cast<DWORD>(data.size());
        DWORD flags = packet.key ? 0 : ICDECOMPRESS_NOTKEYFRAME;
        // A packet that yields no picture uses up no reference frame; the count after the loop
        // catches any picture lost this way.
        if (ICDecompress(session_, flags, &in, data.data(), &out, picture.data()) != ICERR_OK) continue;
        ASSERT_LT(decoded, reference.size());
        const std::vector<std::uint8_t>& expected = reference[decoded++];
        // The reference starts with the top row, which is the last one in the DIB: with 90 rows,
        // row 0 is found at 89 * stride. Only rowBytes are compared, so the padding may hold
        // anything.
        for (LONG row = 0; row < video.height; ++row)
            ASSERT_EQ(std::memcmp(picture.data() + (video.height - 1 - row) * stride,
                                  expected.data() + row * rowBytes, rowBytes),
                      0)
                << "frame " << decoded - 1 << " row " << row;
    }
    EXPECT_EQ(decoded, reference.size());
    EXPECT_EQ(ICSendMessage(session_, ICM_DECOMPRESS_END, 0, 0), ICERR_OK);
    // The header still has the last packet's length, so it is set to match the first packet again.
    // After END even this well-formed call has to fail.
    in.biSizeImage = static_cast<DWORD>(video.packets[0].data.size());
    EXPECT_NE(ICDecompress(session_, 0, &in, video.packets[0].data.data(), &out, picture.data()),
              static_cast<DWORD>(ICERR_OK));
}

}  // namespace
