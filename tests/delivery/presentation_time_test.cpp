// Frame-exact times on files shaped as users have them (B-frames stored in decode order, dropped frames
// with OGM duration fields, a key frame over several pages, a stream cut out of a longer one, chained
// Theora, empty Theora packets), against the pictures and times of ffmpeg's decode of each file's source.
#include <cstdlib>

#include "delivery_test_support.h"

namespace {

struct TimingCase {
    const char* file;
    const char* truth;  // in tests/fixtures/truth/
    // ffmpeg stamps B-frame pictures from AVI one reorder delay late: those truths are compared relative to
    // their first picture, which is shown at 0.
    bool relative;
};

const TimingCase kTimingCases[] = {
    {"ogm_xvid_bframes_mp3.ogm", "ogm_xvid_bframes_mp3.ogm.framemd5", true},
    {"ogm_h264_bframes.ogm", "ogm_h264_bframes.ogm.framemd5", true},
    {"ogm_xvid_dropped.ogm", "ogm_xvid_dropped.ogm.framemd5", false},
    {"ogm_xvid_big_keyframe.ogm", "ogm_xvid_big_keyframe.ogm.framemd5", false},
    {"ogm_raw_rgb24_200x110.ogm", "ogm_raw_rgb24_200x110.ogm.framemd5", false},
    {"theora_vorbis_cut3s.ogg", "theora_vorbis_cut3s.ogg.framemd5", false},
    {"theora_chained.ogg", "theora_chained.ogg.link1.framemd5", false},
    // The picture at x = 2, y = 6 of a 256x144 coded frame (libtheora's example encoder, 4:2:2): the truth
    // is libtheora's own decode.
    {"theora_422_250x130_offset.ogg", "theora_422_250x130_offset.ogg.framemd5", false},
    // Full-range (JPEG) 4:2:0 Motion JPEG: the truth is ffmpeg's conversion to limited range.
    {"ogm_mjpeg_420.ogm", "ogm_mjpeg_420.ogm.framemd5", false},
    {"gst_theora_vorbis.ogg", "gst_theora_vorbis.ogg.framemd5", false},
    {"gst_theora_vorbis_skeleton.ogg", "gst_theora_vorbis_skeleton.ogg.framemd5", false},
    {"ogm_xvid_sync_mp3_ac3_vorbis.ogm", "ogm_xvid_sync_mp3_ac3_vorbis.ogm.framemd5", false},
    {"theora_vorbis_oggz_chop.ogg", "theora_vorbis_oggz_chop.ogg.framemd5", false},
    {"theora_vorbis_oggz_merge.ogg", "theora_vorbis_oggz_merge.ogg.framemd5", false},
    // One file three times over under the same serials: read up to where its stream begins again.
    {"theora_three_copies.ogg", "theora_three_copies.ogg.framemd5", false},
};

class PresentationTimes : public ::testing::TestWithParam<TimingCase> {};

// The truth's pictures in the truth's order, each of the published format's size and at the truth's time
// (within 0.5 ms), rising, every duration positive and reaching the next start, the last one ending at
// videoDuration: nothing added, nothing lost.
TEST_P(PresentationTimes, PicturesAndTimesAreThoseOfTheSource) {
    const TimingCase& t = GetParam();
    const std::vector<TruthFrame> truth = ReadTruthFrames(t.truth);
    ASSERT_FALSE(truth.empty());
    ComPtr<IOGMFile3> c = OpenComponent(Fixture(t.file));
    ASSERT_TRUE(c);
    double duration = 0.0;
    c->get_videoDuration(&duration);
    ComPtr<IUnknown> format;
    ASSERT_EQ(c->get_videoFormat(format.ReleaseAndGetAddressOf()), S_OK);
    LONG width = 0, height = 0;
    format.As<IKrellVideoFormat>()->get_Width(&width);
    format.As<IKrellVideoFormat>()->get_Height(&height);
    const std::vector<FrameInfo> frames = ReadAllVideo(c.Get());
    ASSERT_EQ(frames.size(), truth.size());
    const double shift = t.relative ? truth[0].start : 0.0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(std::string(t.file) + " picture " + std::to_string(i));
        EXPECT_EQ(frames[i].md5, truth[i].md5);
        EXPECT_EQ(frames[i].width, width);
        EXPECT_EQ(std::abs(frames[i].height), std::abs(height));
        EXPECT_NEAR(frames[i].timeStamp, truth[i].start - shift, 0.5);
        EXPECT_TRUE(frames[i].durationValid);
        EXPECT_GT(frames[i].duration, 0.0);
        if (i + 1 < frames.size()) {
            EXPECT_NEAR(frames[i].timeStamp + frames[i].duration, frames[i + 1].timeStamp, 1e-6);
        }
    }
    EXPECT_NEAR(frames.back().timeStamp + frames.back().duration, duration, 1e-6);
    double current = 0.0;
    c->get_videoCurrentTime(&current);
    EXPECT_EQ(current, duration);
}

INSTANTIATE_TEST_SUITE_P(Files, PresentationTimes, ::testing::ValuesIn(kTimingCases),
                         [](const ::testing::TestParamInfo<TimingCase>& info) {
                             return TestNameOf(info.param.file);
                         });

// A Theora frame that repeats the picture before it is an empty packet: the picture lasts both slots,
// every later picture keeps its own slot, and the track ends where the last slot ends, with no fill.
TEST(PresentationTimes, EmptyTheoraPacketsRepeatThePictureBefore) {
    const TheoraRepeatsFile made = MakeTheoraRepeatsFile();
    ASSERT_FALSE(made.path.empty());
    const std::size_t pictures = made.slots.size();
    const std::string& file = made.path;
    ComPtr<IOGMFile3> c = OpenComponent(file);
    double duration = 0.0;
    c->get_videoDuration(&duration);
    EXPECT_NEAR(duration, 40.0 * static_cast<double>(made.frames), 1e-6);
    const std::vector<FrameInfo> frames = ReadAllVideo(c.Get());
    ASSERT_EQ(frames.size(), pictures);
    double slot = 0.0;
    for (std::size_t i = 0; i < pictures; ++i) {
        SCOPED_TRACE("picture " + std::to_string(i));
        const double slots = made.slots[i];
        EXPECT_EQ(frames[i].color, 2u);
        EXPECT_NEAR(frames[i].timeStamp, 40.0 * slot, 1e-6);
        EXPECT_NEAR(frames[i].duration, 40.0 * slots, 1e-6);
        slot += slots;
    }
}

}  // namespace
