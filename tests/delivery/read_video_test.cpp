// ReadVideo over the real fixtures against ffmpeg's decode of the same files, and the read path's time
// keeping, end of track, compressed mode and malformed raw packets on small files made with libogg.
#include <cmath>

#include "../ogg_reader/synthetic_ogg.h"
#include "delivery_test_support.h"
#include "media_objects/color_space.h"

namespace {

struct FixtureCase {
    const char* file;
    // ffmpeg input: empty for the fixture itself; the raw RGB fixtures, which ffmpeg cannot read, are
    // compared with the generator they were made from. (ffmpeg wrote the rows of the positive-height ones in
    // picture order as well, so every raw RGB fixture holds its pictures top-down.)
    const char* reference;
    const char* pixelFormat;
};

const FixtureCase kFixtures[] = {
    {"ogm_xvid_mp3_srt.ogm", "", "yuv420p"},
    {"ogm_xvid_mp3_vorbis_two_srt.ogm", "", "yuv420p"},
    {"ogm_xvid_lowercase_fourcc.ogm", "", "bgr24"},
    {"ogm_h264.ogm", "", "yuv420p"},
    {"ogm_mjpeg_422.ogm", "", "yuv420p"},
    {"theora_vorbis.ogg", "", "yuv420p"},
    {"theora_vorbis_ntsc.ogg", "", "yuv420p"},
    {"theora_444.ogg", "", "yuv420p"},
    {"ogm_raw_iyuv.ogm", "", "yuv420p"},
    {"ogm_raw_rgb24.ogm", "testsrc=size=80x60:rate=25:duration=0.6", "bgr24"},
    {"ogm_raw_rgb32.ogm", "testsrc=size=80x60:rate=25:duration=0.6", "bgra"},
    {"ogm_raw_rgb24_topdown.ogm", "testsrc=size=80x60:rate=25:duration=0.6", "bgr24"},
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
    const double frame = 1000.0 / COGMFile3TestPeer::FrameRate(c.Get());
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
        // The reader counts frames in whole 100-ns units.
        EXPECT_NEAR(frames[i].timeStamp, static_cast<double>(i) * frame,
                    1e-4 * static_cast<double>(i) + 1e-6);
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
                             std::string name = info.param.file;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

}  // namespace
