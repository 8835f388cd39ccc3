// Where a seek lands, against ffmpeg's decode of the file's source (tests/fixtures/truth/): Seek(T) gives
// the picture shown at T, split at T, and then the picture after it at its own time. The files are those
// where landing is hard: a first key frame spanning several pages (the only key frame of a 640x360 MPEG-4
// file; raw RGB frames of 66 000 bytes, two pages each), Theora targets inside the first 800 ms, B-frames
// stored in decode order (MPEG-4 with open groups of pictures, whose key frames come before two pictures
// shown ahead of them; H.264), dropped frames, a stream cut out of a longer one, chained Theora and Theora
// frames that repeat the picture before them. Targets: 0, inside the first group of pictures, just before
// and on a key frame, mid-group and the last frame, in an order that seeks back as well as forward.
#include "delivery_test_support.h"

namespace {

// Seeks `path` to each target in turn on one component and compares with `truth`.
void ExpectLandings(const std::string& path, const std::vector<TruthFrame>& truth,
                    const std::vector<double>& targets) {
    ASSERT_GE(truth.size(), 4u);
    ComPtr<IOGMFile3> c = OpenComponent(path);
    ASSERT_TRUE(c);
    for (const double target : targets) {
        SCOPED_TRACE(path + " Seek(" + std::to_string(target) + ")");
        std::size_t shown = 0;
        while (shown + 1 < truth.size() && truth[shown + 1].start <= target + 1e-9) ++shown;
        ASSERT_EQ(c->Seek(target), S_OK);
        double current = -1.0;
        c->get_videoCurrentTime(&current);
        EXPECT_DOUBLE_EQ(current, target);
        ComPtr<IUnknown> frame;
        ASSERT_EQ(c->ReadVideo(frame.ReleaseAndGetAddressOf()), S_OK);
        ASSERT_TRUE(frame);
        const FrameInfo got = Describe(frame.Get());
        EXPECT_EQ(got.md5, truth[shown].md5) << "expected the picture of " << truth[shown].start << " ms";
        // Before a stream that starts after zero, its first picture comes at its own time.
        EXPECT_NEAR(got.timeStamp, std::max(target, truth[0].start), 1e-6);
        EXPECT_TRUE(got.discontinuity);
        // The next picture follows at its own time.
        if (shown + 1 < truth.size()) {
            ASSERT_EQ(c->ReadVideo(frame.ReleaseAndGetAddressOf()), S_OK);
            ASSERT_TRUE(frame);
            const FrameInfo next = Describe(frame.Get());
            EXPECT_EQ(next.md5, truth[shown + 1].md5);
            EXPECT_NEAR(next.timeStamp, truth[shown + 1].start, 0.5);
        }
    }
}

struct LandingCase {
    const char* file;
    const char* truth;  // in tests/fixtures/truth/
    // ffmpeg stamps B-frame pictures from AVI one reorder delay late: those truths are taken relative to
    // their first picture, which is shown at 0.
    bool relative;
    std::vector<double> targets;
};

class SeekLanding : public ::testing::TestWithParam<LandingCase> {};

TEST_P(SeekLanding, SeekGivesTheTruthsPictureAtTheTargetAndThePictureAfterIt) {
    const LandingCase& l = GetParam();
    std::vector<TruthFrame> truth = ReadTruthFrames(l.truth);
    ASSERT_FALSE(truth.empty());
    const double shift = l.relative ? truth[0].start : 0.0;
    for (TruthFrame& f : truth) f.start -= shift;
    ExpectLandings(Fixture(l.file), truth, l.targets);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, SeekLanding,
    ::testing::Values(
        // One key frame (137 930 bytes over 3 pages) and 24 P-frames at 25 fps.
        LandingCase{"ogm_xvid_big_keyframe.ogm",
                    "ogm_xvid_big_keyframe.ogm.framemd5",
                    false,
                    {0, 20, 40, 100, 500, 999, 960, 975, 0}},
        // Every frame a key frame of two pages, 200 ms each.
        LandingCase{"ogm_raw_rgb24_200x110.ogm",
                    "ogm_raw_rgb24_200x110.ogm.framemd5",
                    false,
                    {0, 100, 399, 400, 300, 600, 799, 0}},
        // Key frames every 12 frames (480 ms): the first 800 ms, just before and on the second key frame.
        LandingCase{"theora_vorbis_opus.ogg",
                    "theora_vorbis_opus.ogg.framemd5",
                    false,
                    {500, 0, 30, 100, 479, 480, 799, 800, 1100, 1960, 1999, 40}},
        // Key frames shown at 0, 480, 960, 1440, 1920 ms; each stored two pictures before the two B-frames
        // shown ahead of it. The first seek on the fresh component lands mid-group.
        LandingCase{
            "ogm_xvid_bframes_mp3.ogm",
            "ogm_xvid_bframes_mp3.ogm.framemd5",
            true,
            {500, 0, 20, 300, 470, 479, 480, 700, 959, 960, 1439, 1440, 1300, 1919, 1920, 1960, 1999, 100}},
        // Closed groups of 12 pictures with up to three B-frames.
        LandingCase{"ogm_h264_bframes.ogm",
                    "ogm_h264_bframes.ogm.framemd5",
                    true,
                    {700, 0, 20, 479, 480, 959, 960, 1300, 1919, 1920, 1960, 1999, 100}},
        // Frames 5-7 and 20 dropped (a picture of 160 ms and one of 80 ms); key frames at 0, 600, 1120,
        // 1600 ms.
        LandingCase{"ogm_xvid_dropped.ogm",
                    "ogm_xvid_dropped.ogm.framemd5",
                    false,
                    {200, 0, 20, 150, 310, 330, 599, 600, 820, 1119, 1120, 1700, 1960, 1999, 100}},
        // The first frame at 3000 ms; key frames every 600 ms.
        LandingCase{"theora_vorbis_cut3s.ogg",
                    "theora_vorbis_cut3s.ogg.framemd5",
                    false,
                    {3500, 0, 3000, 3020, 3599, 3600, 3700, 4199, 4200, 5000, 5960, 5999, 3100}},
        // The track is the first link: key frames at 0, 480 and 960 ms (its last frame).
        LandingCase{"theora_chained.ogg",
                    "theora_chained.ogg.link1.framemd5",
                    false,
                    {300, 0, 20, 479, 480, 700, 959, 960, 999, 100}},
        // The picture region at x = 2 of the coded frame; key frames at 0 and 480 ms.
        LandingCase{"theora_422_250x130_offset.ogg",
                    "theora_422_250x130_offset.ogg.framemd5",
                    false,
                    {500, 0, 20, 479, 480, 700, 960, 999, 100}},
        // Full-range 4:2:0 Motion JPEG: every frame a key frame.
        LandingCase{
            "ogm_mjpeg_420.ogm", "ogm_mjpeg_420.ogm.framemd5", false, {500, 0, 39, 40, 960, 999, 100}}),
    [](const ::testing::TestParamInfo<LandingCase>& info) { return TestNameOf(info.param.file); });

// Empty packets repeat the picture before them: a target in the repeated slot gives that picture, and the
// picture after it starts one slot later than the packet count says. Key frames at pictures 0, 12, 24, 36
// and 48; the last picture lasts two slots.
TEST(SeekLanding, TheoraFramesThatRepeatThePictureBefore) {
    const TheoraRepeatsFile made = MakeTheoraRepeatsFile();
    ASSERT_FALSE(made.path.empty());
    const std::vector<std::string> md5 = FfmpegFrameMd5("-i '" + Fixture("theora_444.ogg") + "'", "yuv420p");
    ASSERT_EQ(md5.size(), made.slots.size());
    std::vector<TruthFrame> truth;
    double start = 0.0;
    for (std::size_t i = 0; i < md5.size(); ++i) {
        truth.push_back({start, md5[i]});
        start += 40.0 * made.slots[i];
    }
    const double end = start;
    // Picture 2 covers 80-160 ms, picture 7 280-360 ms; picture 12 (a key frame) starts at 560 ms.
    ExpectLandings(
        made.path, truth,
        {130, 0, 20, 80, 120, 159, 160, 300, 559, 560, 700, 1000, end - 80, end - 41, end - 1, 40});
}

}  // namespace
