// Encoding Theora through the video codec object: pictures of every input colour code in, packets and headers
// out that libtheora accepts and that decode back to pictures close to the input.
#include <gtest/gtest.h>
#include <theora/theoradec.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media_objects/color_space.h"
#include "platform/safearray.h"
#include "platform/win_media_types.h"
#include "tests/media_library/data_objects/media_test_support.h"
#include "tests/media_library/video_codec/video_codec_support.h"

namespace {

// Theora codes whole 16x16 blocks, so 180 pads to 192 (12 blocks) and 120 to 128 (8 blocks). Tests
// compare only the 180x120 picture region.
constexpr LONG kWidth = 180;  // not a multiple of 16: the coded frame is padded, the picture region is not
constexpr LONG kHeight = 120;
constexpr int kFrames = 12;
constexpr int kUnstampedFrames = 3;  // the first frames come without time stamps

// An I420 picture that changes from frame to frame and is not symmetric top to bottom, so a picture stored
// upside down cannot pass for the right one.
std::vector<std::uint8_t> Pattern(int frame) {
    // Chroma sizes round up so that an odd width or height still has a sample for its last column
    // or row. Here each chroma plane is 90x60, and the whole picture takes 21600 + 2 * 5400 =
    // 32400 bytes.
    const int chromaWidth = (kWidth + 1) / 2, chromaHeight = (kHeight + 1) / 2;
    std::vector<std::uint8_t> picture(kWidth * kHeight + 2 * chromaWidth * chromaHeight);
    std::uint8_t* y = picture.data();
    std::uint8_t* u = y + kWidth * kHeight;
    std::uint8_t* v = u + chromaWidth * chromaHeight;
    // Luma stays between 25 and 203, inside the limited range of 16 to 235. The gradient gets
    // brighter downwards, the sine moves three columns to the left per frame, and the 16-pixel
    // checks add hard edges.
    for (int row = 0; row < kHeight; ++row)
        for (int col = 0; col < kWidth; ++col)
            y[row * kWidth + col] =
                static_cast<std::uint8_t>(40 + row * 140 / kHeight + 15 * std::sin((col + 3 * frame) / 9.0) +
                                          ((row / 16 + col / 16) % 2) * 10);
    // U varies only with the column and the frame, V only with the row, so swapped chroma planes
    // would show up as a large error. Both stay within 25 of the neutral 128.
    for (int row = 0; row < chromaHeight; ++row)
        for (int col = 0; col < chromaWidth; ++col) {
            u[row * chromaWidth + col] = static_cast<std::uint8_t>(128 + 25 * std::sin((col + frame) / 11.0));
            v[row * chromaWidth + col] = static_cast<std::uint8_t>(128 + 25 * std::cos(row / 13.0));
        }
    return picture;
}

// Rounds before limiting to 0..255; without the limit, a colour outside the RGB cube would wrap
// round in the cast. The bounds are long because std::clamp needs one type and std::lround returns
// long.
std::uint8_t Clamp(double value) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// BT.601 limited-range YUV to RGB, written out here independently of libswscale.
void ToRgb(const std::vector<std::uint8_t>& yuv, int col, int row, std::uint8_t* r, std::uint8_t* g,
           std::uint8_t* b) {
    // Each 2x2 block of pixels shares one chroma sample, taken as it is without interpolation. For
    // column 5, row 3, U is at 21600 + 1 * 90 + 2 = 21692 and V is 5400 bytes further on, at
    // 27092.
    const int chromaWidth = (kWidth + 1) / 2, chromaHeight = (kHeight + 1) / 2;
    double y = yuv[row * kWidth + col] - 16.0;
    double u = yuv[kWidth * kHeight + (row / 2) * chromaWidth + col / 2] - 128.0;
    double v = yuv[kWidth * kHeight + chromaWidth * chromaHeight + (row / 2) * chromaWidth + col / 2] - 128.0;
    *r = Clamp(1.164 * y + 1.596 * v);
    *g = Clamp(1.164 * y - 0.392 * u - 0.813 * v);
    *b = Clamp(1.164 * y + 2.017 * u);
}

// A frame of colour code `color` showing `yuv`.
ComPtr<IKrellUncompressedVideoFrame> MakeFrame(ULONG color, const std::vector<std::uint8_t>& yuv) {
    // The colour code and size are set before SetDefaultProperties and AllocateBuffer, and plane
    // pointers and strides are read only after both. A failed step is recorded by EXPECT_EQ and
    // does not stop the function, while a failed creation gives back a null pointer that callers
    // test.
    ComPtr<IKrellUncompressedVideoFrame> frame =
        CreateMedia<IKrellUncompressedVideoFrame>(CLSID_KrellUncompressedVideoFrame);
    if (!frame) return frame;
    EXPECT_EQ(frame->put_ColorSpace(color), S_OK);
    EXPECT_EQ(frame->put_Width(kWidth), S_OK);
    EXPECT_EQ(frame->put_Height(kHeight), S_OK);
    EXPECT_EQ(frame->SetDefaultProperties(), S_OK);
    EXPECT_EQ(frame->AllocateBuffer(-1), S_OK);
    const bool bottomUp = (color & kColorBottomUp) != 0;
    // Maps a row counted from the top to its place in memory. In a bottom-up plane of 120 rows,
    // row 0 goes to 119 and row 119 to 0.
    auto storedRow = [bottomUp](int row, int rows) { return bottomUp ? rows - 1 - row : row; };
    // The layout is compared under kColorMask because the orientation has its own flag, already
    // handled by storedRow.
    if ((color & kColorMask) == kColorYuv420) {
        const std::uint8_t* source = yuv.data();
        for (int plane = 0; plane < 3; ++plane) {
            const int width = plane == 0 ? kWidth : (kWidth + 1) / 2;
            const int height = plane == 0 ? kHeight : (kHeight + 1) / 2;
            BYTE* target = nullptr;
            LONG stride = 0;
            frame->get_Plane(plane, &target);
            frame->get_Stride(plane, &stride);
            // Rows are copied one at a time because the frame's stride may be larger than the
            // width, while the source is packed without gaps. Each plane is turned over by its own
            // height: 120 rows for luma, 60 for chroma.
            for (int row = 0; row < height; ++row)
                std::memcpy(target + storedRow(row, height) * stride, source + row * width, width);
            source += width * height;
        }
        return frame;
    }
    BYTE* target = nullptr;
    LONG stride = 0;
    frame->get_Plane(0, &target);
    frame->get_Stride(0, &stride);
    const int bytesPerPixel = RgbBytesPerPixel(color);
    for (int row = 0; row < kHeight; ++row) {
        // The pointer is worked out afresh from the stride for each row, so padding at the end of
        // a row is never written as pixels.
        BYTE* pixel = target + storedRow(row, kHeight) * stride;
        for (int col = 0; col < kWidth; ++col, pixel += bytesPerPixel) {
            std::uint8_t r, g, b;
            ToRgb(yuv, col, row, &r, &g, &b);
            if (bytesPerPixel == 2) {
                // Keeps the top five bits of each component, red highest, and leaves bit 15 clear.
                // For r=255, g=128, b=8 the fields are 31, 16 and 1, giving 0x7E01, stored low
                // byte first as 01 7E.
                WORD word = static_cast<WORD>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
                pixel[0] = static_cast<BYTE>(word & 0xFF);
                pixel[1] = static_cast<BYTE>(word >> 8);
            } else {
                // The 24 and 32 bit layouts both store blue first; the latter adds a fourth byte,
                // set to zero here.
                pixel[0] = b;
                pixel[1] = g;
                pixel[2] = r;
                if (bytesPerPixel == 4) pixel[3] = 0;
            }
        }
    }
    return frame;
}

// Builds a codec that takes 180x120 pictures of the given colour and has been told to start
// encoding. Null means only that an object could not be created: a failed BeginEncoding is
// recorded as a test failure, but the codec is still returned.
ComPtr<IKrellVideoCodec> MakeRunningEncoder(ULONG color, double frameRate) {
    ComPtr<IKrellVideoFormat> format = CreateMedia<IKrellVideoFormat>(CLSID_KrellTheoraVideoFormat);
    if (!format) return nullptr;
    format->put_Width(kWidth);
    format->put_Height(kHeight);
    format->put_FrameRate(frameRate);
    format->put_ColorSpace(color);
    ComPtr<IKrellVideoCodec> codec = CreateMedia<IKrellVideoCodec>(CLSID_KrellVideoCodec);
    if (!codec) return nullptr;
    EXPECT_EQ(codec->put_InputFormat(format.Get()), S_OK);
    EXPECT_EQ(codec->BeginEncoding(), S_OK);
    return codec;
}

// Wraps a DemuxedPacket so that encoder output can go to the same feeding helper as demuxed files.
// The duration is kept beside it because DemuxedPacket has no field for one.
struct EncodedPacket {
    DemuxedPacket packet;
    bool key = false;
    double duration = 0.0;
};

// Appends everything the codec has ready and stops at S_FALSE, its answer when there is nothing to
// take. It returns void because the ASSERT macros need that; a failed one leaves only this
// function, so callers still check the packet count themselves.
void TakeEncoded(IKrellVideoCodec* codec, std::vector<EncodedPacket>* packets) {
    for (;;) {
        ComPtr<IKrellMediaData> output;
        HRESULT hr = codec->GetOutput(output.ReleaseAndGetAddressOf());
        if (hr == S_FALSE) return;
        ASSERT_EQ(hr, S_OK);
        ComPtr<IKrellCompressedVideoFrame> frame = output.As<IKrellCompressedVideoFrame>();
        ASSERT_TRUE(frame);
        EncodedPacket encoded;
        BYTE* buffer = nullptr;
        LONG size = 0;
        frame->get_Buffer(&buffer);
        frame->get_DataSize(&size);
        // The bytes are copied so that they outlive the frame object, which is released at the end
        // of each turn. A size of zero gives an empty vector, which is how a repeated picture
        // shows up.
        encoded.packet.data.assign(buffer, buffer + size);
        VARIANT_BOOL flag = VARIANT_FALSE;
        frame->get_IsKeyFrame(&flag);
        encoded.key = encoded.packet.key = flag != VARIANT_FALSE;
        frame->get_TimeStampValid(&flag);
        EXPECT_TRUE(flag);
        frame->get_TimeStamp(&encoded.packet.timeMs);
        frame->get_DurationValid(&flag);
        EXPECT_TRUE(flag);
        frame->get_Duration(&encoded.duration);
        packets->push_back(std::move(encoded));
    }
}

// The extra data of the encoder's output format, split into its three header packets.
std::vector<std::vector<std::uint8_t>> Headers(IKrellMediaFormat* format) {
    // Each header is preceded by its length as two bytes, high byte first, so 00 2A announces 42
    // bytes. A missing interface or missing extra data gives an empty list, which the caller's
    // count check catches.
    std::vector<std::vector<std::uint8_t>> headers;
    ComPtr<IKrellVideoCodecFormat> codecFormat = QueryAs<IKrellVideoCodecFormat>(format);
    if (!codecFormat) return headers;
    SAFEARRAY* array = nullptr;
    if (FAILED(codecFormat->get_ExtraData(&array)) || !array) return headers;
    void* data = nullptr;
    SafeArrayAccessData(array, &data);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    const std::size_t size = array->rgsabound[0].cElements;
    // pos never passes size, so the unsigned subtraction cannot wrap. The length is checked
    // against what remains before use: in the five bytes 00 01 xx 00 05 the first header has one
    // byte, and the second, claiming five with none left, ends the loop.
    for (std::size_t pos = 0; size - pos >= 2;) {
        std::size_t length = (bytes[pos] << 8) | bytes[pos + 1];
        pos += 2;
        if (length > size - pos) break;
        headers.emplace_back(bytes + pos, bytes + pos + length);
        pos += length;
    }
    // The headers have been copied by now, as the data pointer is valid only while the array is
    // locked. Unlocking has to come first, because SafeArrayDestroy refuses a locked array.
    SafeArrayUnaccessData(array);
    SafeArrayDestroy(array);
    return headers;
}

class TheoraEncodeTest : public ::testing::TestWithParam<ULONG> {};

TEST_P(TheoraEncodeTest, EncodesPicturesThatDecodeBack) {
    const ULONG color = GetParam();
    ComPtr<IKrellVideoCodec> codec = MakeRunningEncoder(color, 29.97);
    ASSERT_TRUE(codec);
    LONG state = 0;
    codec->get_State(&state);
    EXPECT_EQ(state, kCodecRunning);

    // The output format: Theora, the picture size and rate, and three headers that libtheora reads.
    ComPtr<IKrellMediaFormat> output;
    // The output format is asked for after BeginEncoding and before the first picture, so the
    // headers must be ready by then.
    ASSERT_EQ(codec->get_OutputFormat(output.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IKrellVideoFormat> video = output.As<IKrellVideoFormat>();
    ASSERT_TRUE(video);
    LONG codecId = 0, width = 0, height = 0;
    DWORD fourcc = 0;
    double frameRate = 0.0;
    video->get_CodecId(&codecId);
    video->get_FourCC(&fourcc);
    video->get_Width(&width);
    video->get_Height(&height);
    video->get_FrameRate(&frameRate);
    EXPECT_EQ(codecId, kCodecTheora);
    EXPECT_EQ(fourcc, MakeFourCC("THEO"));
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    // The encoder was given the rounded 29.97 and has to report the exact NTSC fraction, about
    // 29.97003. The same 30000 and 1001 are expected in the identification header below.
    EXPECT_DOUBLE_EQ(frameRate, 30000.0 / 1001.0);

    std::vector<std::vector<std::uint8_t>> headers = Headers(output.Get());
    ASSERT_EQ(headers.size(), 3u);
    th_info info;
    th_comment comment;
    // Starts as null because th_decode_headerin allocates the setup data when it meets the third
    // header. It is freed separately from info and comment.
    th_setup_info* setup = nullptr;
    th_info_init(&info);
    th_comment_init(&comment);
    // The order matters to libtheora: identification, comment, setup, with only the first marked
    // as the beginning of the stream. A positive result means a header was read; zero would mean
    // video data, so it fails too.
    for (std::size_t i = 0; i < headers.size(); ++i) {
        ogg_packet packet{};
        packet.packet = headers[i].data();
        packet.bytes = static_cast<long>(headers[i].size());
        packet.b_o_s = i == 0;
        packet.packetno = static_cast<ogg_int64_t>(i);
        EXPECT_GT(th_decode_headerin(&info, &comment, &setup, &packet), 0) << "header " << i;
    }
    EXPECT_EQ(info.pic_width, static_cast<unsigned>(kWidth));
    EXPECT_EQ(info.pic_height, static_cast<unsigned>(kHeight));
    EXPECT_EQ(info.frame_width % 16, 0u);
    EXPECT_EQ(info.frame_height % 16, 0u);
    EXPECT_EQ(info.fps_numerator, 30000u);
    EXPECT_EQ(info.fps_denominator, 1001u);
    EXPECT_EQ(info.pixel_fmt, TH_PF_420);
    th_setup_free(setup);
    th_comment_clear(&comment);
    th_info_clear(&info);

    // Pictures in; the first frames unstamped (numbered by the frame rate), the rest with their own times.
    const double frameDuration = 1000.0 * 1001.0 / 30000.0;
    std::vector<std::vector<std::uint8_t>> pictures;
    std::vector<EncodedPacket> packets;
    std::vector<double> expectedTimes;
    for (int i = 0; i < kFrames; ++i) {
        pictures.push_back(Pattern(i));
        ComPtr<IKrellUncompressedVideoFrame> frame = MakeFrame(color, pictures.back());
        ASSERT_TRUE(frame);
        // Unstamped pictures are expected at 0, 33.37 and 66.73 ms, counted from the frame rate.
        double time = i * frameDuration;
        if (i >= kUnstampedFrames) {
            // The stamps run from 620.25 to 940.25 ms in steps of 40, unlike the 33.37 ms frame
            // period, so a counted time cannot pass for a copied one. The quarter millisecond
            // would expose rounding to whole milliseconds.
            time = 500.25 + i * 40.0;
            frame->put_TimeStamp(time);
        }
        expectedTimes.push_back(time);
        ASSERT_EQ(codec->PutInput(0, frame.Get()), S_OK);
        TakeEncoded(codec.Get(), &packets);
    }
    // After this call without a frame, the remaining packets are collected and the codec must then
    // answer S_FALSE with a null pointer.
    ASSERT_EQ(codec->PutInput(1, nullptr), S_OK);
    TakeEncoded(codec.Get(), &packets);
    ComPtr<IKrellMediaData> none;
    EXPECT_EQ(codec->GetOutput(none.ReleaseAndGetAddressOf()), S_FALSE);
    EXPECT_FALSE(none);

    // Must stop the test on a mismatch, since the loop below indexes both packets and
    // expectedTimes up to kFrames. One packet per picture also means nothing was dropped or
    // repeated over the jump from 66.73 to 620.25 ms.
    ASSERT_EQ(packets.size(), static_cast<std::size_t>(kFrames));
    EXPECT_TRUE(packets[0].key);
    for (int i = 0; i < kFrames; ++i) {
        EXPECT_DOUBLE_EQ(packets[i].packet.timeMs, expectedTimes[i]) << "packet " << i;
        // The duration is the nominal frame period even for pictures stamped 40 ms apart.
        EXPECT_DOUBLE_EQ(packets[i].duration, frameDuration);
        ASSERT_FALSE(packets[i].packet.data.empty());
        // A Theora data packet's first byte: bit 7 clear, bit 6 clear for a key frame.
        EXPECT_EQ(packets[i].packet.data[0] & 0x80, 0);
        EXPECT_EQ(packets[i].key, (packets[i].packet.data[0] & 0x40) == 0) << "packet " << i;
    }
    EXPECT_EQ(codec->EndEncoding(), S_OK);

    // The codec object's own decoder takes the output format and gives back pictures close to the input.
    ComPtr<IKrellVideoCodec> decoder = CreateMedia<IKrellVideoCodec>(CLSID_KrellVideoCodec);
    // The format object was obtained while encoding and is used here after EndEncoding, so it has
    // to stay usable with its headers once the encoder has stopped.
    ASSERT_EQ(decoder->put_InputFormat(output.Get()), S_OK);
    ASSERT_EQ(decoder->BeginDecoding(), S_OK);
    std::vector<DemuxedPacket> stream;
    for (const EncodedPacket& packet : packets) stream.push_back(packet.packet);
    std::vector<DecodedPicture> decoded;
    FeedPackets(decoder.Get(), stream, 0, stream.size(), &decoded);
    Drain(decoder.Get(), &decoded);
    ASSERT_EQ(decoded.size(), pictures.size());
    // RGB input has been through two colour conversions and, for 16 bits, a loss of 3 bits per component.
    const ULONG layout = color & kColorMask;
    // In mean squared error per byte, 40 dB allows about 6.5, 38 dB about 10.3 and 34 dB about
    // 25.9.
    const double threshold = layout == kColorYuv420 ? 40.0 : layout == kColorRgb16 ? 34.0 : 38.0;
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        // Checked before Psnr, which reads the same number of bytes from both blocks. The
        // reference is the top-down pattern for every colour code, so a bottom-up input encoded
        // the wrong way up falls below the threshold.
        ASSERT_EQ(decoded[i].bytes.size(), pictures[i].size());
        EXPECT_GT(Psnr(decoded[i].bytes.data(), pictures[i].data(), pictures[i].size()), threshold)
            << "frame " << i;
    }
}

// Four layouts, each stored top-down and bottom-up.
INSTANTIATE_TEST_SUITE_P(ColourCodes, TheoraEncodeTest,
                         ::testing::Values(kColorYuv420, kColorRgb32, kColorRgb24, kColorRgb16,
                                           kColorYuv420 | kColorBottomUp, kColorRgb32 | kColorBottomUp,
                                           kColorRgb24 | kColorBottomUp, kColorRgb16 | kColorBottomUp),
                         [](const ::testing::TestParamInfo<ULONG>& info) {
                             // "Color" and eight hexadecimal digits need 14 bytes with the
                             // terminator. The name has letters and digits only, as googletest
                             // requires, and differs for each colour code.
                             char name[16];
                             std::snprintf(name, sizeof(name), "Color%08X", info.param);
                             return std::string(name);
                         });

// A format the encoder cannot take leaves it stopped, with no output format to hand out.
TEST(TheoraEncoder, RefusesAFormatWithoutFrameRate) {
    ComPtr<IKrellVideoFormat> format = CreateMedia<IKrellVideoFormat>(CLSID_KrellTheoraVideoFormat);
    ASSERT_TRUE(format);
    format->put_Width(kWidth);
    format->put_Height(kHeight);
    format->put_FrameRate(0.0);
    ComPtr<IKrellVideoCodec> codec = CreateMedia<IKrellVideoCodec>(CLSID_KrellVideoCodec);
    // The zero rate is accepted when the format is set; the refusal is expected only from
    // BeginEncoding.
    ASSERT_EQ(codec->put_InputFormat(format.Get()), S_OK);
    EXPECT_TRUE(FAILED(codec->BeginEncoding()));
    LONG state = -1;
    codec->get_State(&state);
    EXPECT_EQ(state, kCodecStopped);
    ComPtr<IKrellMediaFormat> output;
    EXPECT_TRUE(FAILED(codec->get_OutputFormat(output.ReleaseAndGetAddressOf())));
    EXPECT_FALSE(output);
}

// Frames the encoder cannot read are refused, and it carries on with the next good one.
TEST(TheoraEncoder, RejectsFramesItCannotRead) {
    ComPtr<IKrellVideoCodec> codec = MakeRunningEncoder(kColorYuv420, 25.0);
    ASSERT_TRUE(codec);
    ComPtr<IKrellCompressedVideoFrame> compressed =
        CreateMedia<IKrellCompressedVideoFrame>(CLSID_KrellCompressedVideoFrame);
    compressed->AllocateBuffer(16);
    EXPECT_TRUE(FAILED(codec->PutInput(0, compressed.Get())));
    // Built as a complete I420 picture and given another colour code only afterwards, so its
    // buffer and planes are those of a good frame and the code alone is at fault.
    ComPtr<IKrellUncompressedVideoFrame> unknownColour = MakeFrame(kColorYuv420, Pattern(0));
    unknownColour->put_ColorSpace(0x1000);
    EXPECT_TRUE(FAILED(codec->PutInput(0, unknownColour.Get())));

    ComPtr<IKrellUncompressedVideoFrame> good = MakeFrame(kColorYuv420, Pattern(0));
    EXPECT_EQ(codec->PutInput(0, good.Get()), S_OK);
    std::vector<EncodedPacket> packets;
    TakeEncoded(codec.Get(), &packets);
    // Exactly one packet, and a key frame: the two refused inputs must leave nothing queued and
    // must not count as the start of the stream.
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_TRUE(packets[0].key);
}

}  // namespace

// A picture that lasts several frame periods (its duration) is one packet followed by empty ones, Theora's
// repeat of the frame before, each a frame period later; a stretch longer than libtheora repeats at once
// (63 frames with its key-frame interval of 64) is still counted in full. A duration shorter than two frame
// periods is one frame.
TEST(TheoraEncoder, APictureLastsTheFramePeriodsItsDurationCovers) {
    ComPtr<IKrellVideoCodec> codec = MakeRunningEncoder(kColorYuv420, 25.0);
    ASSERT_TRUE(codec);
    // At 25 frames per second a period is 40 ms, so 120 ms covers three frames and 4000 ms a
    // hundred. 50 ms is 1.25 periods and gives one frame; 20 ms is half a period and still gives
    // one, as a picture is never dropped.
    const struct {
        double duration;
        std::size_t frames;
    } pictures[] = {{40.0, 1}, {120.0, 3}, {50.0, 1}, {4000.0, 100}, {20.0, 1}};
    double start = 0.0;
    // Carried over from picture to picture, because the distance to the last key frame does not
    // start again with a new input.
    std::size_t sinceKey = 0;
    for (std::size_t p = 0; p < std::size(pictures); ++p) {
        SCOPED_TRACE("picture " + std::to_string(p));
        ComPtr<IKrellUncompressedVideoFrame> frame = MakeFrame(kColorYuv420, Pattern(static_cast<int>(p)));
        frame->put_TimeStamp(start);
        frame->put_Duration(pictures[p].duration);
        ASSERT_EQ(codec->PutInput(0, frame.Get()), S_OK);
        std::vector<EncodedPacket> packets;
        TakeEncoded(codec.Get(), &packets);
        ASSERT_EQ(packets.size(), pictures[p].frames);
        EXPECT_FALSE(packets[0].packet.data.empty());
        for (std::size_t i = 0; i < packets.size(); ++i) {
            EXPECT_NEAR(packets[i].packet.timeMs, start + 40.0 * static_cast<double>(i), 1e-6) << i;
            // Only the first 63 repeats must be empty. In the 100-frame picture a later packet may
            // carry data, since a new key frame is due before the distance reaches 64 and an empty
            // packet cannot be one.
            if (i > 0 && i < 64) {
                EXPECT_TRUE(packets[i].packet.data.empty()) << i;
            }
        }
        // Advances by whole frame periods and not by the given duration, so each picture starts
        // where the frames before it end: 0, 40, 160, 200 and 4200 ms.
        start += 40.0 * static_cast<double>(pictures[p].frames);
        for (std::size_t i = 0; i < packets.size(); ++i) {
            // A key frame resets the count, so the largest distance allowed is 63, the highest
            // value six bits can hold.
            sinceKey = packets[i].key ? 0 : sinceKey + 1;
            // The frames since a key frame must fit the granule's 6 bits.
            EXPECT_LT(sinceKey, 64u) << i;
        }
    }
}
