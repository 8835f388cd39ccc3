// ReadVideo over the real fixtures against ffmpeg's decode of the same files, and the read path's time
// keeping, end of track, compressed mode and malformed raw packets on small files made with libogg.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

extern "C" {
#include <libavutil/log.h>
}

#include "../ogg_reader/synthetic_ogg.h"
#include "component/ogm_file_extension.h"
#include "delivery/decompressor_path.h"
#include "delivery_test_support.h"
#include "media_objects/color_space.h"
#include "ogg_reader/ogm.h"

namespace {

struct FixtureCase {
    const char* file;
    // ffmpeg input: empty for the fixture itself; the raw RGB fixtures, which ffmpeg cannot read, are
    // compared with the generator they were made from. (ffmpeg wrote the rows of the positive-height ones in
    // picture order, top row first, although a positive height says bottom-up: read as the DIBs they claim
    // to be they come out upside down, which the flipped generator shows.)
    const char* reference;
    const char* pixelFormat;
    // Frames per second as the stream states it (a fraction for NTSC); the component publishes the rate as
    // a float, which does not hold 30000/1001 exactly.
    double rate;
};

const FixtureCase kFixtures[] = {
    {"ogm_xvid_mp3_srt.ogm", "", "yuv420p", 25.0},
    {"ogm_xvid_mp3_vorbis_two_srt.ogm", "", "yuv420p", 25.0},
    {"ogm_xvid_lowercase_fourcc.ogm", "", "bgr24", 25.0},
    {"ogm_h264.ogm", "", "yuv420p", 25.0},
    {"ogm_mjpeg_422.ogm", "", "yuv420p", 25.0},
    {"theora_vorbis.ogg", "", "yuv420p", 25.0},
    {"theora_vorbis_ntsc.ogg", "", "yuv420p", 30000.0 / 1001},
    {"theora_444.ogg", "", "yuv420p", 25.0},
    {"ogm_raw_iyuv.ogm", "", "yuv420p", 25.0},
    {"ogm_raw_rgb24.ogm", "testsrc=size=80x60:rate=25:duration=0.6,vflip", "bgr24", 25.0},
    {"ogm_raw_rgb32.ogm", "testsrc=size=80x60:rate=25:duration=0.6,vflip", "bgra", 25.0},
    {"ogm_raw_rgb24_topdown.ogm", "testsrc=size=80x60:rate=25:duration=0.6", "bgr24", 25.0},
};

class FixtureVideo : public ::testing::TestWithParam<FixtureCase> {};

// Every picture of the stream that starts before the track's end, in order, each bit-identical to ffmpeg's
// decode; time stamps one frame apart, each frame lasting until the next and the last one up to
// videoDuration.
TEST_P(FixtureVideo, PicturesMatchFfmpegFrameByFrameAndTimesAddUpToTheDuration) {
    const FixtureCase& f = GetParam();
    ComPtr<IOGMFile3> c = OpenComponent(Fixture(f.file));
    ASSERT_TRUE(c);
    double duration = 0.0;
    c->get_videoDuration(&duration);
    EXPECT_NEAR(COGMFile3TestPeer::FrameRate(c.Get()), f.rate, 1e-5);
    const double frame = 1000.0 / f.rate;
    const std::vector<FrameInfo> frames = ReadAllVideo(c.Get());
    const std::string input =
        *f.reference ? std::string("-f lavfi -i ") + f.reference : "-i '" + Fixture(f.file) + "'";
    const std::vector<std::string> expected = FfmpegFrameMd5(input, f.pixelFormat);
    ASSERT_FALSE(expected.empty());
    // ffmpeg numbers the pictures one frame apart from 0; those that start before the track's end are ours.
    std::size_t wanted = 0;
    while (wanted < expected.size() && static_cast<double>(wanted) * frame < duration - 1e-6) ++wanted;
    ASSERT_EQ(frames.size(), wanted) << f.file;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_TRUE(frames[i].uncompressed);
        EXPECT_EQ(frames[i].md5, expected[i]) << f.file << " picture " << i << " of " << expected.size();
    }

    double sum = 0.0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(std::string(f.file) + " frame " + std::to_string(i));
        EXPECT_TRUE(frames[i].timeStampValid && frames[i].durationValid);
        // Frame i starts i frames in, within the 100-ns unit of the page times: no rounding of the frame
        // duration adds up from frame to frame.
        EXPECT_NEAR(frames[i].timeStamp, static_cast<double>(i) * frame, 1e-4 + 1e-6);
        EXPECT_NEAR(frames[i].timeStamp, sum, 1e-6);
        if (i + 1 < frames.size()) {
            EXPECT_NEAR(frames[i].duration, frame, 0.001);
        }
        EXPECT_EQ(frames[i].discontinuity, i == 0);
        sum += frames[i].duration;
    }
    EXPECT_NEAR(sum, duration, 1e-6) << f.file;
    double current = 0.0;
    c->get_videoCurrentTime(&current);
    EXPECT_EQ(current, duration);
    ComPtr<IUnknown> after;
    EXPECT_EQ(c->ReadVideo(after.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_FALSE(after);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureVideo, ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<FixtureCase>& info) {
                             return TestNameOf(info.param.file);
                         });

}  // namespace

namespace {

// The packets ffmpeg's demuxer gives for the video stream, as MD5s (framemd5 of a stream copy).
std::vector<std::string> FfmpegPacketMd5(const std::string& path) {
    return FfmpegFrameMd5("-i '" + path + "' -c:v copy", "yuv420p");
}

TEST(CompressedVideo, DeliversThePacketsWithTheirKeyFlags) {
    SessionUnderTest s;
    ASSERT_EQ(s.Open(Fixture("ogm_xvid_mp3_srt.ogm")), S_OK);
    s.compressedVideo = VARIANT_TRUE;
    const std::vector<FrameInfo> frames = ReadAllVideo(*s);
    ASSERT_EQ(frames.size(), 50u);  // every packet, the last one (frame 49, 1960-2000 ms) included
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(frames[i].uncompressed);
        EXPECT_EQ(frames[i].key, i % 12 == 0);  // a key frame every 12 frames
        // Page times in whole 100-ns units, rounded.
        EXPECT_NEAR(frames[i].timeStamp, 40.0 * static_cast<double>(i), 1e-3);
        EXPECT_NEAR(frames[i].duration, 40.0, 1e-3);
        EXPECT_EQ(frames[i].discontinuity, i == 0);
    }
    // After a seek the first packet tells the decoder to start afresh; it is the key frame's.
    ASSERT_EQ(s->Seek(1000), S_OK);
    EXPECT_FALSE(s->DecoderResetPending());  // taken by the packet the skip read
    ComPtr<IUnknown> frame;
    ASSERT_EQ(s->ReadVideo(frame.ReleaseAndGetAddressOf()), S_OK);
    const FrameInfo first = Describe(frame.Get());
    EXPECT_EQ(first.bytes, frames[25].bytes);
    EXPECT_NEAR(first.timeStamp, 1000.0, 1e-6);
    EXPECT_TRUE(first.discontinuity);
}

TEST(CompressedVideo, PacketsAreThoseOfTheFile) {
    ComPtr<IOGMFile3> c = OpenComponent(Fixture("theora_vorbis.ogg"));
    c->put_CompressedVideo(VARIANT_TRUE);
    const std::vector<FrameInfo> frames = ReadAllVideo(c.Get());
    const std::vector<std::string> expected = FfmpegPacketMd5(Fixture("theora_vorbis.ogg"));
    ASSERT_GE(expected.size(), frames.size());
    std::size_t packets = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (frames[i].uncompressed) continue;  // the blank fill
        EXPECT_EQ(frames[i].md5, expected[i]) << i;
        EXPECT_EQ(frames[i].key, i % 12 == 0) << i;
        ++packets;
    }
    EXPECT_GE(packets, 49u);
}

// libavcodec's messages at warning level and above while a test runs (its default callback prints them).
class CodecWarnings {
  public:
    CodecWarnings() {
        Taken().clear();
        av_log_set_callback(&Take);
    }
    ~CodecWarnings() { av_log_set_callback(av_log_default_callback); }
    static std::vector<std::string>& Taken() {
        static std::vector<std::string> taken;
        return taken;
    }

  private:
    static void Take(void*, int level, const char* format, va_list arguments) {
        if (level > AV_LOG_WARNING) return;
        char line[512];
        std::vsnprintf(line, sizeof line, format, arguments);
        Taken().emplace_back(line);
    }
};

// CompressedVideo may be switched between any two reads: the next ReadVideo gives a frame of the new kind,
// the one at the position reached (the first not delivered yet), and the codec starts again from a key
// frame, so that it never sees a picture whose references it lacks.
TEST(CompressedVideo, SwitchingBetweenReadsGivesTheNextFrameOfTheNewKind) {
    for (const char* file : {"theora_vorbis.ogg", "ogm_xvid_bframes_mp3.ogm", "ogm_h264_bframes.ogm"}) {
        ComPtr<IOGMFile3> reference = OpenComponent(Fixture(file));
        const std::vector<FrameInfo> pictures = ReadAllVideo(reference.Get());
        reference = OpenComponent(Fixture(file));
        reference->put_CompressedVideo(VARIANT_TRUE);
        const std::vector<FrameInfo> packets = ReadAllVideo(reference.Get());
        ASSERT_GE(std::min(pictures.size(), packets.size()), 40u);
        for (const std::size_t read : {1u, 5u, 13u, 30u}) {
            for (const bool toCompressed : {true, false}) {
                SCOPED_TRACE(std::string(file) + ", switched after " + std::to_string(read) + " frames to " +
                             (toCompressed ? "packets" : "pictures"));
                const CodecWarnings warnings;
                ComPtr<IOGMFile3> c = OpenComponent(Fixture(file));
                c->put_CompressedVideo(toCompressed ? VARIANT_FALSE : VARIANT_TRUE);
                ASSERT_EQ(ReadAllVideo(c.Get(), read).size(), read);
                c->put_CompressedVideo(toCompressed ? VARIANT_TRUE : VARIANT_FALSE);
                const std::vector<FrameInfo> after = ReadAllVideo(c.Get(), 2);
                ASSERT_EQ(after.size(), 2u);
                const std::vector<FrameInfo>& expected = toCompressed ? packets : pictures;
                for (std::size_t i = 0; i < after.size(); ++i) {
                    EXPECT_EQ(after[i].uncompressed, !toCompressed) << i;
                    EXPECT_EQ(after[i].md5, expected[read + i].md5) << i;
                    EXPECT_NEAR(after[i].timeStamp, expected[read + i].timeStamp, 1e-6) << i;
                }
                EXPECT_EQ(warnings.Taken(), std::vector<std::string>{});
            }
        }
    }
}

// With the subtitles drawn on decoded pictures too, switching from packets back to pictures gives the
// picture at the position reached, with its subtitle, as a seek there does, not an error.
TEST(CompressedVideo, SwitchingBackToPicturesWithSubtitlesOnDecodedVideo) {
    const std::string file = Fixture("ogm_xvid_mp3_srt.ogm");
    constexpr double kPosition = 1000.0;  // after 25 frames, inside a cue
    ComPtr<IOGMFile3> reference = OpenComponent(file);
    QueryAs<IKrellOGMFileExtension>(reference.Get())->put_SubtitlesOnDecodedVideo(VARIANT_TRUE);
    ASSERT_EQ(reference->Seek(kPosition), S_OK);
    ComPtr<IUnknown> frame;
    ASSERT_EQ(reference->ReadVideo(frame.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_TRUE(frame);
    const FrameInfo sought = Describe(frame.Get());

    ComPtr<IOGMFile3> c = OpenComponent(file);
    QueryAs<IKrellOGMFileExtension>(c.Get())->put_SubtitlesOnDecodedVideo(VARIANT_TRUE);
    c->put_CompressedVideo(VARIANT_TRUE);
    ASSERT_EQ(ReadAllVideo(c.Get(), 25).size(), 25u);
    c->put_CompressedVideo(VARIANT_FALSE);
    ASSERT_EQ(c->ReadVideo(frame.ReleaseAndGetAddressOf()), S_OK) << TakeErrorDescription();
    ASSERT_TRUE(frame);
    const FrameInfo got = Describe(frame.Get());
    EXPECT_TRUE(got.uncompressed);
    EXPECT_DOUBLE_EQ(got.timeStamp, kPosition);
    EXPECT_EQ(got.md5, sought.md5);
}

// Raw and Video-for-Windows streams have no compressed form: they read as ended, and the blank fill of the
// stream's picture size covers the track.
TEST(CompressedVideo, RawAndDecompressorStreamsGiveOnlyTheBlankFill) {
    for (const char* file : {"ogm_raw_iyuv.ogm", "ogm_xvid_lowercase_fourcc.ogm"}) {
        SCOPED_TRACE(file);
        ComPtr<IOGMFile3> c = OpenComponent(Fixture(file));
        c->put_CompressedVideo(VARIANT_TRUE);
        double duration = 0.0;
        c->get_videoDuration(&duration);
        const std::vector<FrameInfo> frames = ReadAllVideo(c.Get());
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_TRUE(frames[0].uncompressed);
        EXPECT_EQ(frames[0].color, 0x200u);
        EXPECT_EQ(frames[0].width, std::string(file).find("raw") != std::string::npos ? 80 : 160);
        EXPECT_EQ(frames[0].height, std::string(file).find("raw") != std::string::npos ? 60 : 120);
        EXPECT_EQ(frames[0].timeStamp, 0.0);
        EXPECT_EQ(frames[0].duration, duration);
        EXPECT_FALSE(frames[0].discontinuity);
        EXPECT_TRUE(
            std::all_of(frames[0].bytes.begin(), frames[0].bytes.end(), [](BYTE b) { return b == 0; }));
    }
}

// The frame that reaches the end of the track is delivered cut to end there; a stream that ends early is
// padded by one blank picture of its size.
TEST(ReadVideo, EndOfTheTrack) {
    SessionUnderTest s;
    ASSERT_EQ(s.Open(Fixture("ogm_raw_iyuv.ogm")), S_OK);
    s.videoDuration = 210.0;
    std::vector<FrameInfo> frames = ReadAllVideo(*s);
    ASSERT_EQ(frames.size(), 6u);
    EXPECT_EQ(frames[5].color, 2u);
    EXPECT_DOUBLE_EQ(frames[5].timeStamp, 200.0);
    EXPECT_DOUBLE_EQ(frames[5].duration, 10.0);
    EXPECT_EQ(s->VideoCurrentTime(), 210.0);

    SessionUnderTest padded;
    ASSERT_EQ(padded.Open(Fixture("ogm_raw_iyuv.ogm")), S_OK);
    padded.videoDuration = 700.0;
    frames = ReadAllVideo(*padded);
    // All 15 pictures of the stream, the last one included, then the blank fill.
    ASSERT_EQ(frames.size(), 16u);
    EXPECT_EQ(frames[14].color, 2u);
    EXPECT_DOUBLE_EQ(frames[14].timeStamp, 560.0);
    // The last picture lasts its own slot; the fill after it has the stream's colour code.
    EXPECT_TRUE(frames[14].durationValid);
    EXPECT_DOUBLE_EQ(frames[14].duration, 40.0);
    const FrameInfo& blank = frames[15];
    EXPECT_EQ(blank.color, 2u);
    EXPECT_EQ(blank.width, 80);
    EXPECT_EQ(blank.height, 60);
    EXPECT_DOUBLE_EQ(blank.timeStamp, 600.0);
    EXPECT_DOUBLE_EQ(blank.duration, 100.0);
    EXPECT_FALSE(blank.discontinuity);
}

// A seek past the stream's last picture on a freshly opened file delivers only the fill, and it has the
// colour code of the stream's pictures (the skip decoded them), not 24-bit RGB: codec and decompressor.
TEST(ReadVideo, FillAfterASeekPastTheLastPictureHasTheStreamsColourCode) {
    const struct {
        const char* file;
        ULONG color;
    } cases[] = {{"ogm_xvid_bframes_mp3.ogm", 2u}, {"ogm_xvid_lowercase_fourcc.ogm", 0x80000200u}};
    for (const auto& f : cases) {
        SCOPED_TRACE(f.file);
        SessionUnderTest s;
        ASSERT_EQ(s.Open(Fixture(f.file)), S_OK);
        const double duration = s.videoDuration;
        s.videoDuration = duration + 500.0;
        ASSERT_EQ(s->Seek(duration + 200.0), S_OK);
        const std::vector<FrameInfo> frames = ReadAllVideo(*s);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].color, f.color);
        EXPECT_EQ(frames[0].width, 160);
        EXPECT_DOUBLE_EQ(frames[0].timeStamp, duration + 200.0);
        EXPECT_DOUBLE_EQ(frames[0].duration, 300.0);
    }
}

// A decompressor input buffer smaller than a packet grows to take it: a decompressor path built with a
// 16-byte buffer, given the stream's packets.
TEST(ReadVideo, TheDecompressorBufferGrowsForLargerPackets) {
    const std::string file = Fixture("ogm_xvid_lowercase_fourcc.ogm");
    SessionUnderTest session;
    ASSERT_EQ(session.Open(file), S_OK);
    const auto* opened = dynamic_cast<const DecompressorPath*>(session->PicturePath());
    ASSERT_TRUE(opened);
    BITMAPINFOHEADER input = session->InputHeader();
    input.biSizeImage = 16;
    const BITMAPINFOHEADER output = opened->PictureHeader();
    HIC decompressor = nullptr;
    ICINFO info{};
    for (DWORD i = 0; !decompressor && ICInfo(ICTYPE_VIDEO, i, &info); ++i) {
        decompressor = ICOpen(ICTYPE_VIDEO, info.fccHandler, ICMODE_DECOMPRESS);
        if (decompressor &&
            ICSendMessage(decompressor, ICM_DECOMPRESS_BEGIN, reinterpret_cast<std::uintptr_t>(&input),
                          reinterpret_cast<std::uintptr_t>(&output)) != ICERR_OK) {
            ICClose(decompressor);
            decompressor = nullptr;
        }
    }
    ASSERT_TRUE(decompressor);
    std::unique_ptr<DecompressorPath> path = DecompressorPath::Open(decompressor, input, output, 0, 0);
    ASSERT_TRUE(path);
    ASSERT_EQ(path->InputBufferSize(), 16u);

    OgmMediaInfo catalogue;
    COgm reader(catalogue);
    ASSERT_TRUE(reader.Open(file) && reader.Parse(nullptr));
    std::vector<std::string> md5s;
    for (;;) {
        VideoPacket packet;
        bool got = false;
        packet.size = reader.ReadVideoPacket(&packet.data, &packet.key, &got);
        if (!got) break;
        if (packet.size == 0) continue;
        const std::optional<DecodedFrame> decoded = path->Decode(packet);
        if (decoded && decoded->frame) md5s.push_back(Describe(decoded->frame.Get()).md5);
    }
    const std::vector<std::string> expected = FfmpegFrameMd5("-i '" + file + "'", "bgr24");
    ASSERT_EQ(expected.size(), 50u);  // all 50 pictures ffmpeg decodes
    EXPECT_EQ(md5s, expected);
    EXPECT_GT(path->InputBufferSize(), 16u);
}

// Raw pictures from packets of any size: a short packet fills what it holds and leaves the rest zero, a long
// one gives one picture; RGB stored top-down keeps its rows in picture order.
TEST(ReadVideo, RawPacketsShorterOrLongerThanAPicture) {
    struct Case {
        const char* fourcc;
        std::int16_t bits;
        std::int32_t height;
        std::size_t pictureBytes;
    } cases[] = {
        {"IYUV", 12, 8, 16 * 8 * 3 / 2}, {"\0\0\0\0", 24, -8, 16 * 8 * 3}, {"\0\0\0\0", 32, 8, 16 * 8 * 4}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.bits);
        SyntheticOgg ogg;
        ogg.Page(1, OgmHeader("video", k.fourcc, 400000, 1, k.bits, 16, k.height, 0), 0);
        ogg.Page(1, OgmComment(), 0);
        const std::size_t sizes[] = {1, k.pictureBytes / 2, k.pictureBytes, k.pictureBytes * 3, 5, 0};
        for (int f = 0; f < 6; ++f)
            ogg.Page(1, OgmData(true, sizes[f], 1, static_cast<std::uint8_t>(0x40 + f)), f, f == 5);
        ComPtr<IOGMFile3> c = OpenComponent(ogg.Write("raw_sizes.ogm"));
        const std::vector<FrameInfo> frames = ReadAllVideo(c.Get());
        ASSERT_GE(frames.size(), 4u);
        for (int f = 0; f < 4; ++f) {
            // Back to stored order: a positive RGB height delivers the stored rows bottom-up.
            std::vector<BYTE> b = frames[f].bytes;
            if (frames[f].color & kColorBottomUp) {
                const std::size_t rowBytes = b.size() / static_cast<std::size_t>(std::abs(k.height));
                std::vector<BYTE> stored;
                for (std::size_t end = b.size(); end > 0; end -= rowBytes)
                    stored.insert(stored.end(), b.begin() + static_cast<std::ptrdiff_t>(end - rowBytes),
                                  b.begin() + static_cast<std::ptrdiff_t>(end));
                b = std::move(stored);
            }
            ASSERT_EQ(b.size(), k.pictureBytes) << f;
            const std::size_t filled = std::min(sizes[f], k.pictureBytes);
            EXPECT_TRUE(std::all_of(b.begin(), b.begin() + filled, [&](BYTE v) { return v == 0x40 + f; }))
                << f;
            EXPECT_TRUE(std::all_of(b.begin() + filled, b.end(), [](BYTE v) { return v == 0; })) << f;
        }
    }
}

// A jump in the packet times is closed: the frames go on one frame apart. While SkipVideo reads, times are
// taken as they come.
TEST(ReadVideo, GapsInPacketTimesAreClosed) {
    SyntheticOgg ogg;
    ogg.Page(1, OgmHeader("video", "IYUV", 400000, 1, 12, 16, 8, 0), 0);
    ogg.Page(1, OgmComment(), 0);
    const int granules[] = {0, 1, 2, 3, 20, 21, 22, 23};
    for (int f = 0; f < 8; ++f) ogg.Page(1, OgmData(true, 192, 1), granules[f], f == 7);
    const std::string file = ogg.Write("gap.ogm");
    ComPtr<IOGMFile3> c = OpenComponent(file);
    const std::vector<FrameInfo> frames = ReadAllVideo(c.Get(), 7);
    ASSERT_GE(frames.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_NEAR(frames[i].timeStamp, 40.0 * static_cast<double>(i), 1e-6) << i;

    SessionUnderTest s;
    ASSERT_EQ(s.Open(file), S_OK);
    ASSERT_EQ(s->SkipVideo(130), S_OK);
    // The skip read the packet after the gap, as the lookahead of the fourth frame, at its own time.
    EXPECT_NEAR(s->LastPacketTime(), 800.0, 1e-6);
}

}  // namespace
