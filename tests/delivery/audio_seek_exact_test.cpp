// Audio after a seek: the first buffer after Seek(T) holds exactly the samples a decode from the start has
// at T, for every codec the component decodes, at the start, in the first second, mid-file and just before
// the end. The fixtures carry steady tones; the files made here a rising one, in which no stretch of samples
// repeats, so that a buffer from the wrong place cannot pass for the right one.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "delivery_test_support.h"

namespace {

struct ExactSeekCase {
    const char* file;  // a fixture, or the kind of file MakeChirpFile makes ("ogg", "mp3", "pcm")
    LONG track;
    std::vector<double> targets;  // ms
    bool made = false;
};

class AudioAfterSeek : public ::testing::TestWithParam<ExactSeekCase> {};

ComPtr<IOGMFile3> OpenTrack(const std::string& file, LONG track) {
    ComPtr<IOGMFile3> c = OpenComponent(file);
    if (track != 0) {
        EXPECT_EQ(c->put_audioTrackNumber(track), S_OK);
    }
    return c;
}

TEST_P(AudioAfterSeek, FirstBufferIsTheContinuousDecodeFromTheTarget) {
    const ExactSeekCase& s = GetParam();
    const std::string file = s.made ? MakeChirpFile(s.file) : Fixture(s.file);
    ASSERT_FALSE(file.empty());
    ComPtr<IOGMFile3> reference = OpenTrack(file, s.track);
    const Pcm whole = ReadWholeTrack(reference.Get());
    ASSERT_GT(whole.samples.size(), 0u);
    const DWORD rate = whole.format.nSamplesPerSec;
    const WORD channels = whole.format.nChannels;

    ComPtr<IOGMFile3> c = OpenTrack(file, s.track);
    LONG video = 0;
    c->get_videoTracksCount(&video);
    for (const double t : s.targets) {
        SCOPED_TRACE(std::string(s.file) + " at " + std::to_string(t) + " ms");
        if (video) {
            ASSERT_EQ(c->Seek(t), S_OK);
        } else {
            COGMFile3TestPeer::RepositionAudio(c.Get(), t);
        }
        double current = -1.0;
        c->get_audioCurrentTime(&current);
        EXPECT_NEAR(current, t, 1e-9);
        ComPtr<IUnknown> buffer;
        ASSERT_EQ(c->ReadAudioSamples(1024, buffer.ReleaseAndGetAddressOf()), S_OK);
        ASSERT_TRUE(buffer);
        const AudioInfo info = DescribeAudio(buffer.Get());
        EXPECT_NEAR(info.timeStamp, t, 1e-9);
        std::vector<std::int16_t> got(info.samples.size() / 2);
        std::memcpy(got.data(), info.samples.data(), got.size() * 2);
        const auto target = static_cast<std::int64_t>(std::llround(t * rate / 1000.0));
        // The buffer is whole unless the track ends first.
        const auto end = static_cast<std::int64_t>(whole.samples.size() / channels) +
                         std::llround(whole.startMs * rate / 1000.0);
        const auto left = static_cast<std::size_t>(end - target);
        EXPECT_EQ(got.size(), std::min<std::size_t>(1024, left) * channels);
        // Within one sample frame of the target and one step of the samples.
        int best = 1 << 16;
        std::int64_t at = target;
        for (const std::int64_t offset : {0, -1, 1}) {
            const int d = LargestDifference(whole, got, target + offset);
            if (d < best) best = d, at = target + offset;
        }
        EXPECT_LE(best, 1) << "closest at sample " << at << ", target " << target
                           << "; difference at the target " << LargestDifference(whole, got, target);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, AudioAfterSeek,
    ::testing::Values(
        ExactSeekCase{"vorbis_mono_odd.ogg", 0, {0, 370, 617.3, 1200, 5}},
        ExactSeekCase{"vorbis_only.ogg", 0, {1000, 0, 370, 1970, 12.5}},
        ExactSeekCase{"vorbis_5_1.ogg", 0, {1000, 370, 0, 1970}},
        ExactSeekCase{"theora_vorbis.ogg", 0, {1000, 0, 370, 1950, 1234.5}},
        ExactSeekCase{"theora_vorbis_cut3s.ogg", 0, {4000, 2900, 3300, 5950}},
        // The Vorbis stream beside a Theora stream without its first page.
        ExactSeekCase{"theora_vorbis_headless.ogg", 0, {1000, 0, 370, 1950}},
        ExactSeekCase{"ogm_xvid_mp3_vorbis_two_srt.ogm", 1, {1000, 0, 370, 1950}},
        ExactSeekCase{"ogm_xvid_mp3_srt.ogm", 0, {1000, 0, 370, 1950, 1234.5}},
        ExactSeekCase{"ogm_xvid_ac3.ogm", 0, {1000, 0, 370, 1950}},
        ExactSeekCase{"ogm_xvid_pcm.ogm", 0, {1000, 0, 370, 1950, 1234.5}},
        // Seeks onto each of its three pages, whose granules lie past their ends.
        ExactSeekCase{"ogm_xvid_vorbis_big_pages.ogm", 0, {300, 1000, 0, 1300, 1700, 1990}},
        // Behind ogmmerge's silent lead-in (17.3 to 100 ms, its last 13 ms on the page of
        // the stream behind it): in it, across its end and in the stream.
        ExactSeekCase{"ogm_xvid_sync_mp3_ac3_vorbis.ogm", 2, {20, 85, 90, 99.5, 100, 1000, 2050}},
        ExactSeekCase{"ogm_vorbis_sync_big_pages.ogm", 0, {20, 90, 99.5, 100, 1100, 1500, 2080}},
        ExactSeekCase{"ogg", 0, {1200, 500, 1500, 950, 30, 1990}, true},
        ExactSeekCase{"mp3", 0, {1200, 500, 1500, 950, 30, 1950}, true},
        ExactSeekCase{"pcm", 0, {1200, 500, 1500, 950, 30, 1950}, true}),
    [](const ::testing::TestParamInfo<ExactSeekCase>& info) {
        return TestNameOf(std::string(info.param.made ? "made_" : "") + info.param.file);
    });

// A stream that starts after zero (cut from a recording): a seek to before its start gives its audio from
// where it begins, stamped there, as reading from the start does.
TEST(AudioAfterSeek, BeforeALateStreamBeginsItStartsWhereItBegins) {
    const std::string file = Fixture("theora_vorbis_cut3s.ogg");
    ComPtr<IOGMFile3> reference = OpenComponent(file);
    const Pcm whole = ReadWholeTrack(reference.Get());
    ASSERT_FALSE(whole.samples.empty());
    EXPECT_NEAR(whole.startMs, 125504 * 1000.0 / 44100, 1e-6);  // the first granule less the page's samples

    ComPtr<IOGMFile3> c = OpenComponent(file);
    for (const double t : {4000.0, 1000.0, 0.0}) {
        SCOPED_TRACE(t);
        ASSERT_EQ(c->Seek(t), S_OK);
        ComPtr<IUnknown> buffer;
        ASSERT_EQ(c->ReadAudioSamples(1024, buffer.ReleaseAndGetAddressOf()), S_OK);
        ASSERT_TRUE(buffer);
        const AudioInfo info = DescribeAudio(buffer.Get());
        const double expected = std::max(t, whole.startMs);
        EXPECT_NEAR(info.timeStamp, expected, 1e-6);
        std::vector<std::int16_t> got(info.samples.size() / 2);
        std::memcpy(got.data(), info.samples.data(), got.size() * 2);
        EXPECT_LE(LargestDifference(whole, got, std::llround(expected * 44100 / 1000.0)), 1);
    }
}

}  // namespace

// A track that ends inside a millisecond and before the video (oggz-chop's cut: the audio ends at
// 68160 / 44100 s = 1545.578 ms, the video at 1760 ms): after a seek to the end or past it there is no audio
// to give, as in a decode from the start; a seek just before the end gives what is left from there.
TEST(AudioAfterSeek, AtAndPastTheEndOfTheTrackNothingIsLeft) {
    const std::string file = Fixture("theora_vorbis_oggz_chop.ogg");
    ComPtr<IOGMFile3> reference = OpenComponent(file);
    const Pcm whole = ReadWholeTrack(reference.Get());
    ASSERT_FALSE(whole.samples.empty());
    const double end = whole.startMs + static_cast<double>(whole.samples.size()) * 1000.0 / 44100;
    ASSERT_NEAR(end, 68160 * 1000.0 / 44100, 1e-6);

    ComPtr<IOGMFile3> c = OpenComponent(file);
    for (const double t : {end, 1600.0, 1760.0, 5000.0}) {
        SCOPED_TRACE(t);
        ASSERT_EQ(c->Seek(t), S_OK);
        ComPtr<IUnknown> buffer;
        ASSERT_EQ(c->ReadAudioSamples(1024, buffer.ReleaseAndGetAddressOf()), S_OK);
        EXPECT_FALSE(buffer) << DescribeAudio(buffer.Get()).samples.size() / 2 << " samples stamped "
                             << DescribeAudio(buffer.Get()).timeStamp;
    }
    const double before = 1545.0;  // 25 sample frames before the end
    ASSERT_EQ(c->Seek(before), S_OK);
    ComPtr<IUnknown> buffer;
    ASSERT_EQ(c->ReadAudioSamples(1024, buffer.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_TRUE(buffer);
    const AudioInfo info = DescribeAudio(buffer.Get());
    EXPECT_NEAR(info.timeStamp, before, 1e-6);
    std::vector<std::int16_t> got(info.samples.size() / 2);
    std::memcpy(got.data(), info.samples.data(), got.size() * 2);
    const auto from = std::llround(before * 44100 / 1000.0);
    EXPECT_EQ(got.size(), static_cast<std::size_t>(68160 - from));
    EXPECT_LE(LargestDifference(whole, got, from), 1);
}
