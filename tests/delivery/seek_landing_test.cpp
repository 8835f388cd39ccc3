// Where a seek lands, against ffmpeg's decode of the file's source (tests/fixtures/truth/): Seek(T) gives
// the picture shown at T, split at T, and then the pictures after it. The files are those where landing is
// hard: a first key frame spanning several pages (the only key frame of a 640x360 MPEG-4 file; raw RGB
// frames of 66 000 bytes, two pages each) and Theora targets inside the first 800 ms.
#include "delivery_test_support.h"

namespace {

struct LandingCase {
    const char* file;
    // 0, inside the first GOP, just before a key frame, mid-GOP, the last frame.
    std::vector<double> targets;
};

class SeekLanding : public ::testing::TestWithParam<LandingCase> {};

TEST_P(SeekLanding, SeekGivesTheTruthsPictureAtTheTargetAndThePicturesAfterIt) {
    const LandingCase& l = GetParam();
    const std::vector<TruthFrame> truth = ReadTruthFrames(std::string(l.file) + ".framemd5");
    ASSERT_GE(truth.size(), 4u);
    ComPtr<IOGMFile3> c = OpenComponent(Fixture(l.file));
    ASSERT_TRUE(c);
    for (const double target : l.targets) {
        SCOPED_TRACE(std::string(l.file) + " Seek(" + std::to_string(target) + ")");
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
        EXPECT_NEAR(got.timeStamp, target, 1e-6);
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

INSTANTIATE_TEST_SUITE_P(
    Fixtures, SeekLanding,
    ::testing::Values(
        // One key frame (137 930 bytes over 3 pages) and 24 P-frames at 25 fps.
        LandingCase{"ogm_xvid_big_keyframe.ogm", {0, 20, 40, 100, 500, 999, 960, 975, 0}},
        // Every frame a key frame of two pages, 200 ms each.
        LandingCase{"ogm_raw_rgb24_200x110.ogm", {0, 100, 399, 400, 300, 600, 799, 0}},
        // Key frames every 12 frames (480 ms): the first 800 ms, just before and on the second key frame.
        LandingCase{"theora_vorbis_opus.ogg", {500, 0, 30, 100, 479, 480, 799, 800, 1100, 1960, 1999, 40}}),
    [](const ::testing::TestParamInfo<LandingCase>& info) {
        std::string name = info.param.file;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

}  // namespace
