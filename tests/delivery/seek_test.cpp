// Seek, SkipVideo, SkipAudio and SkipData: the first frame after Seek(T) is the frame a decode from the start
// shows at T, the audio resumes at T, and the skips keep the read path's time bookkeeping.
#include <cmath>
#include <cstring>

#include "delivery_test_support.h"

namespace {

// The picture a decode from the start shows at `t`: the last frame stamped at or before it.
const FrameInfo* FrameAt(const std::vector<FrameInfo>& frames, double t) {
    const FrameInfo* shown = nullptr;
    for (const FrameInfo& f : frames)
        if (f.timeStamp <= t + 1e-9) shown = &f;
    return shown;
}

struct SeekCase {
    const char* file;
    std::vector<double> targets;
};

// The frames of a read from the start, and a second component on the same file to seek in.
class SeekFixture : public ::testing::TestWithParam<SeekCase> {
  protected:
    void SetUp() override {
        ComPtr<IOGMFile3> reference = OpenComponent(Fixture(GetParam().file));
        ASSERT_TRUE(reference);
        frames_ = ReadAllVideo(reference.Get());
        ASSERT_FALSE(frames_.empty());
        component_ = OpenComponent(Fixture(GetParam().file));
        ASSERT_TRUE(component_);
    }

    std::vector<FrameInfo> frames_;
    ComPtr<IOGMFile3> component_;
};

TEST_P(SeekFixture, FirstFrameAfterSeekIsTheFrameShownAtTheTarget) {
    const SeekCase& s = GetParam();
    const std::vector<FrameInfo>& frames = frames_;
    IOGMFile3* c = component_.Get();
    for (const double target : s.targets) {
        SCOPED_TRACE(std::string(s.file) + " Seek(" + std::to_string(target) + ")");
        ASSERT_EQ(c->Seek(target), S_OK);
        double current = -1.0;
        c->get_videoCurrentTime(&current);
        EXPECT_DOUBLE_EQ(current, target);
        ComPtr<IUnknown> frame;
        ASSERT_EQ(c->ReadVideo(frame.ReleaseAndGetAddressOf()), S_OK);
        ASSERT_TRUE(frame);
        const FrameInfo got = Describe(frame.Get());
        const FrameInfo* want = FrameAt(frames, target);
        ASSERT_NE(want, nullptr);
        EXPECT_EQ(got.md5, want->md5) << "expected the frame stamped " << want->timeStamp;
        // The frame is split at the target: it starts there and lasts to the end of the frame shown there.
        EXPECT_NEAR(got.timeStamp, target, 1e-6);
        if (want->durationValid) {
            EXPECT_NEAR(got.timeStamp + got.duration, want->timeStamp + want->duration, 1e-6);
        }
        EXPECT_TRUE(got.discontinuity);
        // The frame after it follows without a gap.
        ASSERT_EQ(c->ReadVideo(frame.ReleaseAndGetAddressOf()), S_OK);
        if (frame) {
            const FrameInfo next = Describe(frame.Get());
            const FrameInfo* wantNext = want + 1;
            ASSERT_LT(wantNext - frames.data(), static_cast<std::ptrdiff_t>(frames.size()));
            EXPECT_EQ(next.md5, wantNext->md5);
            EXPECT_NEAR(next.timeStamp, wantNext->timeStamp, 1e-6);
            EXPECT_FALSE(next.discontinuity);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, SeekFixture,
    ::testing::Values(
        SeekCase{"theora_vorbis.ogg", {1000, 30, 100, 900, 470, 1555, 0, 1990, 480, 1234.5, 700}},
        SeekCase{"theora_vorbis_ntsc.ogg", {1500, 10, 850, 1001, 333.3, 1960}},
        SeekCase{"ogm_xvid_mp3_srt.ogm", {1000, 460, 440, 480, 940, 955, 1900, 0, 20, 1500, 1234.5}},
        SeekCase{"ogm_xvid_lowercase_fourcc.ogm", {700, 1460, 100, 1950}},
        SeekCase{"ogm_h264.ogm", {520, 1300, 60}}, SeekCase{"ogm_h264_bframes.ogm", {1000, 330, 1500, 40}},
        SeekCase{"ogm_xvid_bframes_mp3.ogm", {1200, 90, 1900, 500}}),
    [](const ::testing::TestParamInfo<SeekCase>& info) { return TestNameOf(info.param.file); });

// Reading on after a seek gives every later picture as a read from the start does, to the end of the track:
// the decoder that gave out the pictures at the target at once (its frame threads drained) takes up again
// where it stood, also after the next seek, and decoders that reorder pictures keep their order.
TEST_P(SeekFixture, ReadingOnAfterSeekGivesEveryLaterPicture) {
    for (const double target : GetParam().targets) {
        SCOPED_TRACE(std::string(GetParam().file) + " Seek(" + std::to_string(target) + ")");
        ASSERT_EQ(component_->Seek(target), S_OK);
        const std::vector<FrameInfo> after = ReadAllVideo(component_.Get());
        const FrameInfo* want = FrameAt(frames_, target);
        ASSERT_NE(want, nullptr);
        const auto first = static_cast<std::size_t>(want - frames_.data());
        // The first frame is the one split at the target; the last is the blank fill up to the duration.
        ASSERT_EQ(after.size(), frames_.size() - first);
        for (std::size_t i = 1; i + 1 < after.size(); ++i) {
            EXPECT_EQ(after[i].md5, frames_[first + i].md5) << "frame " << first + i;
            EXPECT_NEAR(after[i].timeStamp, frames_[first + i].timeStamp, 1e-6) << "frame " << first + i;
        }
    }
}

// At 30000/1001 frames per second picture starts fall between two 100-ns units: a picture is stamped with
// its start truncated to a unit, and a host may seek to that time or to the exact start (k x 1001/30 ms,
// which rounds to the unit after it). Either gives that picture whole, never a zero-length end of the
// picture before it.
TEST(Seek, ATargetAtAnNtscPictureStartGivesThatPictureWhole) {
    const std::string file = Fixture("theora_vorbis_ntsc.ogg");
    ComPtr<IOGMFile3> reference = OpenComponent(file);
    const std::vector<FrameInfo> frames = ReadAllVideo(reference.Get());
    ASSERT_GE(frames.size(), 60u);
    ComPtr<IOGMFile3> c = OpenComponent(file);
    for (std::size_t k = 0; k + 1 < frames.size(); ++k) {
        for (const double target : {frames[k].timeStamp, static_cast<double>(k) * 1001.0 / 30.0}) {
            SCOPED_TRACE("picture " + std::to_string(k) + ", Seek(" + std::to_string(target) + ")");
            ASSERT_EQ(c->Seek(target), S_OK);
            double current = -1.0;
            c->get_videoCurrentTime(&current);
            EXPECT_DOUBLE_EQ(current, frames[k].timeStamp);
            ComPtr<IUnknown> frame;
            ASSERT_EQ(c->ReadVideo(frame.ReleaseAndGetAddressOf()), S_OK);
            ASSERT_TRUE(frame);
            const FrameInfo got = Describe(frame.Get());
            EXPECT_EQ(got.md5, frames[k].md5);
            EXPECT_DOUBLE_EQ(got.timeStamp, frames[k].timeStamp);
            EXPECT_DOUBLE_EQ(got.duration, frames[k].duration);
        }
    }
}

TEST(Seek, ClampsToTheTrackAndFailsWithoutAFileOrVideo) {
    ComPtr<IOGMFile3> c = OpenComponent(Fixture("ogm_xvid_mp3_srt.ogm"));
    double duration = 0.0, current = -1.0;
    c->get_videoDuration(&duration);
    ASSERT_EQ(c->Seek(-5), S_OK);
    c->get_videoCurrentTime(&current);
    EXPECT_EQ(current, 0.0);
    ASSERT_EQ(c->Seek(1e9), S_OK);
    c->get_videoCurrentTime(&current);
    EXPECT_EQ(current, duration);
    ComPtr<IUnknown> frame;
    EXPECT_EQ(c->ReadVideo(frame.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_FALSE(frame);
    EXPECT_EQ(c->Seek(std::nan("")), S_OK);
    c->get_videoCurrentTime(&current);
    EXPECT_EQ(current, 0.0);

    ComPtr<IOGMFile3> closed = NewLinkedComponent();
    EXPECT_EQ(closed->Seek(10), MakeHResult(0x80040307));
    ComPtr<IOGMFile3> audioOnly = OpenComponent(Fixture("vorbis_only.ogg"));
    EXPECT_EQ(audioOnly->Seek(10), MakeHResult(0x80040307));
    EXPECT_EQ(audioOnly->SkipData(10), S_OK);
}

// After Seek(T) the audio continues at T: its next samples are those a decode from the start has at T, to
// within one audio packet (the decoder resumes from the page the reader lands on). The files carry a rising
// tone, so that a stretch of samples is found in one place only.
struct AudioSeekCase {
    const char* kind;
    double packetMs;  // the longest packet of the track
};

class AudioSeek : public ::testing::TestWithParam<AudioSeekCase> {};

std::vector<std::int16_t> Samples(const AudioInfo& info) {
    std::vector<std::int16_t> s(info.samples.size() / 2);
    std::memcpy(s.data(), info.samples.data(), s.size() * 2);
    return s;
}

TEST_P(AudioSeek, AudioResumesAtTheTarget) {
    const AudioSeekCase& a = GetParam();
    const std::string file = MakeChirpFile(a.kind);
    ASSERT_FALSE(file.empty());
    ComPtr<IOGMFile3> reference = OpenComponent(file);
    std::vector<std::int16_t> whole;
    for (;;) {
        ComPtr<IUnknown> buffer;
        reference->ReadAudio(100, buffer.ReleaseAndGetAddressOf());
        if (!buffer) break;
        const std::vector<std::int16_t> s = Samples(DescribeAudio(buffer.Get()));
        whole.insert(whole.end(), s.begin(), s.end());
    }
    constexpr double kSamplesPerMs = 44.1;  // mono

    ComPtr<IOGMFile3> c = OpenComponent(file);
    for (const double t : {1200.0, 500.0, 1500.0, 950.0, 30.0}) {
        SCOPED_TRACE(std::string(a.kind) + " Seek(" + std::to_string(t) + ")");
        ASSERT_EQ(c->Seek(t), S_OK);
        double audioTime = 0.0;
        c->get_audioCurrentTime(&audioTime);
        EXPECT_NEAR(audioTime, t, 0.05);
        // A decoder restarted in mid-stream needs a few packets before it is exact again (the MP3 bit
        // reservoir): the stretch compared lies 100 ms on.
        ComPtr<IUnknown> skipped, buffer;
        c->ReadAudio(100, skipped.ReleaseAndGetAddressOf());
        c->ReadAudio(10, buffer.ReleaseAndGetAddressOf());
        ASSERT_TRUE(buffer);
        const AudioInfo info = DescribeAudio(buffer.Get());
        EXPECT_NEAR(info.timeStamp, t + 100, 0.05);
        const std::vector<std::int16_t> s = Samples(info);
        ASSERT_FALSE(s.empty());
        // Where a continuous decode has these samples (the closest stretch: a restarted decoder need not be
        // bit-exact at first).
        double bestError = 1e300;
        std::size_t best = 0;
        for (std::size_t at = 0; at + s.size() <= whole.size(); ++at) {
            double e = 0.0;
            for (std::size_t i = 0; i < s.size() && e < bestError; ++i)
                e += std::abs(static_cast<double>(whole[at + i]) - s[i]);
            if (e < bestError) {
                bestError = e;
                best = at;
            }
        }
        const double foundMs = static_cast<double>(best) / kSamplesPerMs;
        // Within one packet, and a millisecond for the codec's own delay (MP3 frames overlap).
        EXPECT_LE(std::abs(foundMs - info.timeStamp), a.packetMs + 1.0)
            << "found at " << foundMs << " ms, stamped " << info.timeStamp;
        EXPECT_LT(bestError / static_cast<double>(s.size()), 100.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Made, AudioSeek,
                         ::testing::Values(AudioSeekCase{"ogg", 2048 / 44.1},
                                           AudioSeekCase{"mp3", 1152 / 44.1}, AudioSeekCase{"pcm", 100.0}),
                         [](const ::testing::TestParamInfo<AudioSeekCase>& info) { return info.param.kind; });

TEST(SkipVideo, SplitsTheFrameThatStraddlesTheEndOfTheSkip) {
    ComPtr<IOGMFile3> c = OpenComponent(Fixture("theora_vorbis.ogg"));
    // To 1000 ms by reading, then 15 ms into the frame stamped 1000.
    for (int i = 0; i < 25; ++i) {
        ComPtr<IUnknown> frame;
        c->ReadVideo(frame.ReleaseAndGetAddressOf());
    }
    ASSERT_EQ(c->SkipVideo(15), S_OK);
    double current = 0.0;
    c->get_videoCurrentTime(&current);
    EXPECT_DOUBLE_EQ(current, 1015.0);
    ComPtr<IUnknown> frame;
    ASSERT_EQ(c->ReadVideo(frame.ReleaseAndGetAddressOf()), S_OK);
    const FrameInfo got = Describe(frame.Get());
    EXPECT_DOUBLE_EQ(got.timeStamp, 1015.0);
    EXPECT_DOUBLE_EQ(got.duration, 25.0);
    EXPECT_TRUE(got.discontinuity);

    EXPECT_EQ(c->SkipVideo(-1), MakeHResult(0x80040307));
    ASSERT_EQ(c->SkipVideo(1e6), S_OK);
    double duration = 0.0;
    c->get_videoDuration(&duration);
    c->get_videoCurrentTime(&current);
    EXPECT_EQ(current, duration);
    ASSERT_EQ(c->ReadVideo(frame.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_FALSE(frame);
}

TEST(SkipAudio, ResynchronisesWithTheVideo) {
    ComPtr<IOGMFile3> c = OpenComponent(Fixture("theora_vorbis.ogg"));
    for (int i = 0; i < 25; ++i) {
        ComPtr<IUnknown> frame;
        c->ReadVideo(frame.ReleaseAndGetAddressOf());
    }
    // Audio behind the video: read up to it.
    ComPtr<IUnknown> read;
    ASSERT_EQ(c->ReadAudio(900.0, read.ReleaseAndGetAddressOf()), S_OK);
    double audio = 0.0, video = 0.0;
    c->get_audioCurrentTime(&audio);
    ASSERT_NEAR(audio, 900.0, 0.05);
    ASSERT_EQ(c->SkipAudio(-1), S_OK);
    c->get_audioCurrentTime(&audio);
    EXPECT_NEAR(audio, 1000.0, 0.05);
    // Audio ahead: the video moves up to it.
    ASSERT_EQ(c->ReadAudio(200.0, read.ReleaseAndGetAddressOf()), S_OK);
    double ahead = 0.0;
    c->get_audioCurrentTime(&ahead);
    ASSERT_NEAR(ahead, 1200.0, 0.1);
    ASSERT_EQ(c->SkipAudio(-1), S_OK);
    c->get_videoCurrentTime(&video);
    EXPECT_DOUBLE_EQ(video, ahead);
    c->get_audioCurrentTime(&audio);
    EXPECT_DOUBLE_EQ(audio, ahead);
    // A plain skip reads and drops; NaN does nothing.
    ASSERT_EQ(c->SkipAudio(50), S_OK);
    c->get_audioCurrentTime(&audio);
    EXPECT_NEAR(audio, 1250.0, 0.05);
    ASSERT_EQ(c->SkipAudio(std::nan("")), S_OK);
    c->get_audioCurrentTime(&audio);
    EXPECT_NEAR(audio, 1250.0, 0.05);
}

TEST(SeekMode, IsStoredButChangesNothing) {
    ComPtr<IOGMFile3> c = OpenComponent(Fixture("theora_vorbis.ogg"));
    LONG mode = -1;
    c->put_SeekMode(5);
    c->get_SeekMode(&mode);
    EXPECT_EQ(mode, 0);
    c->put_SeekMode(2);
    c->get_SeekMode(&mode);
    EXPECT_EQ(mode, 2);
    ASSERT_EQ(c->Seek(100), S_OK);
    double current = 0.0;
    c->get_videoCurrentTime(&current);
    EXPECT_EQ(current, 100.0);
    c->get_audioCurrentTime(&current);
    EXPECT_NEAR(current, 100.0, 1.0);
}

}  // namespace
