// Files from writers that shape streams their own way: ogmmerge with sync offsets (padding frames, moved
// granules), ogmcat (two files joined) and oggz-chop (a cut that keeps the source's granules). What the
// component delivers is checked against ffmpeg's and oggdec's decodes of each file's sources, before muxing.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "delivery_test_support.h"

namespace {

// A PCM truth line of tests/fixtures/truth/: "format=s16le rate=R channels=C samples=N [skip=S|bytes=B]
// md5=M"; the md5 covers the samples from sample frame `skip` on.
struct PcmTruth {
    unsigned rate = 0, channels = 0;
    std::size_t samples = 0, skip = 0;
    std::string md5;
};

PcmTruth ReadPcmTruth(const std::string& name) {
    std::ifstream in(Fixture("truth/" + name));
    std::string line;
    std::getline(in, line);
    PcmTruth t;
    std::sscanf(line.c_str(), "format=s16le rate=%u channels=%u samples=%zu", &t.rate, &t.channels,
                &t.samples);
    if (const std::size_t at = line.find("skip="); at != std::string::npos)
        std::sscanf(line.c_str() + at, "skip=%zu", &t.skip);
    if (const std::size_t at = line.find("md5="); at != std::string::npos) t.md5 = line.substr(at + 4, 32);
    return t;
}

// The MD5 of the sample frames [from, to) of `pcm`; "" when they are not all there.
std::string Md5OfFrames(const Pcm& pcm, std::size_t from, std::size_t to) {
    const std::size_t channels = pcm.format.nChannels;
    if (channels == 0 || from > to || to * channels > pcm.samples.size()) return "";
    return Md5Hex(pcm.samples.data() + from * channels, (to - from) * channels * sizeof(std::int16_t));
}

Pcm ReadTrack(const std::string& file, LONG track) {
    ComPtr<IOGMFile3> c = OpenComponent(Fixture(file));
    if (!c) return {};
    if (track != 0) {
        EXPECT_EQ(c->put_audioTrackNumber(track), S_OK);
    }
    return ReadWholeTrack(c.Get());
}

// ogmmerge's --sync pads MP3 and AC3 in front with whole frames of its own. The track is those frames and
// then every frame of the source: after the first frames, whose samples depend on what the decoder went
// through before, the samples are the source's, to the last one; the source begins at the sync offset, to
// within a frame.
TEST(OtherWriters, OgmmergeSyncPadsMp3AndAc3InFrontOfTheSourceSamples) {
    const struct {
        LONG track;
        const char* truth;
        double delayMs;
        std::size_t frameSamples;
        // Source frames the truth leaves out in front: the LAME Info frame, which ffmpeg takes for a header
        // and the OGM holds as one more frame (of silence).
        std::size_t uncounted;
    } cases[] = {
        {0, "ogm_xvid_sync_mp3_ac3_vorbis.ogm.audio0.pcm16", 200.0, 1152, 1},
        {1, "ogm_xvid_sync_mp3_ac3_vorbis.ogm.audio1.pcm16", 300.0, 1536, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.truth);
        const PcmTruth truth = ReadPcmTruth(k.truth);
        ASSERT_FALSE(truth.md5.empty());
        const Pcm pcm = ReadTrack("ogm_xvid_sync_mp3_ac3_vorbis.ogm", k.track);
        ASSERT_EQ(pcm.format.nSamplesPerSec, truth.rate);
        ASSERT_EQ(pcm.format.nChannels, truth.channels);
        const std::size_t frames = pcm.samples.size() / truth.channels;
        ASSERT_GT(frames, truth.samples + k.uncounted * k.frameSamples);
        const std::size_t lead = frames - truth.samples;
        EXPECT_EQ(Md5OfFrames(pcm, lead + truth.skip, frames), truth.md5);
        const std::size_t padding = lead - k.uncounted * k.frameSamples;
        EXPECT_EQ(padding % k.frameSamples, 0u);
        EXPECT_NEAR(pcm.startMs + padding * 1000.0 / truth.rate, k.delayMs,
                    k.frameSamples * 1000.0 / truth.rate);
    }
}

// With --sync, ogmmerge puts 100 ms of silence of its own in front of a Vorbis stream and moves the stream's
// granules on by as much (4410 samples): the track is oggdec's decode of the source, every sample, beginning
// 100 ms in, and before it what the lead-in decodes to. Its silent packets (four long blocks; the two that
// its encoder began with are not in the file) complete 3 x 1024 samples, and the source's first packet, a
// short block that completes none at the start of the source, completes 576 more with them: a half long
// block of silence and, over its last 128 samples, the first half of the source's first block, faded in by
// its window, which a decode of the source alone never gives. The track thus starts 3648 samples before
// 100 ms, and only the samples before that overlap are silent. Behind the 660 Hz file, the source is one
// page; behind the pink noise, pages that ogmmerge stamped with the granules of later source pages.
TEST(OtherWriters, OgmmergeSyncMovesVorbisByTheOffset) {
    constexpr std::size_t kLeadIn = 3 * 1024 + 576;
    constexpr std::size_t kOverlap = 128;  // half the short block
    const struct {
        const char* file;
        LONG track;
        const char* truth;
    } cases[] = {
        {"ogm_xvid_sync_mp3_ac3_vorbis.ogm", 2, "ogm_xvid_sync_mp3_ac3_vorbis.ogm.audio2.oggdec"},
        {"ogm_vorbis_sync_big_pages.ogm", 0, "ogm_vorbis_sync_big_pages.ogm.oggdec"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.file);
        const PcmTruth truth = ReadPcmTruth(k.truth);
        ASSERT_FALSE(truth.md5.empty());
        const Pcm pcm = ReadTrack(k.file, k.track);
        ASSERT_EQ(pcm.format.nChannels, truth.channels);
        ASSERT_EQ(pcm.format.nSamplesPerSec, truth.rate);
        ASSERT_EQ(pcm.samples.size(), (kLeadIn + truth.samples) * truth.channels);
        EXPECT_EQ(Md5OfFrames(pcm, kLeadIn, kLeadIn + truth.samples), truth.md5);
        EXPECT_NEAR(pcm.startMs + kLeadIn * 1000.0 / truth.rate, 100.0, 1e-6);
        const auto overlap = pcm.samples.begin() + (kLeadIn - kOverlap) * truth.channels;
        const auto silent = [](std::int16_t v) { return v == 0; };
        EXPECT_TRUE(std::all_of(pcm.samples.begin(), overlap, silent));
        EXPECT_FALSE(std::all_of(overlap, overlap + kOverlap * truth.channels, silent));
    }
}

// ogmcat: the pictures of the first file's AVI, then those of the second one 1 s later, frame after frame.
TEST(OtherWriters, OgmcatGivesThePicturesOfBothFilesInTurn) {
    std::vector<TruthFrame> truth = ReadTruthFrames("ogm_ogmcat_xvid_mp3.ogm.input1.framemd5");
    for (TruthFrame f : ReadTruthFrames("ogm_ogmcat_xvid_mp3.ogm.input2.framemd5")) {
        f.start += 1000.0;
        truth.push_back(f);
    }
    ASSERT_EQ(truth.size(), 50u);
    ComPtr<IOGMFile3> c = OpenComponent(Fixture("ogm_ogmcat_xvid_mp3.ogm"));
    ASSERT_TRUE(c);
    const std::vector<FrameInfo> frames = ReadAllVideo(c.Get());
    ASSERT_EQ(frames.size(), truth.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE("picture " + std::to_string(i));
        EXPECT_EQ(frames[i].md5, truth[i].md5);
        EXPECT_NEAR(frames[i].timeStamp, truth[i].start, 0.5);
        EXPECT_NEAR(frames[i].duration, 40.0, 1e-6);
    }
    double duration = 0.0;
    c->get_videoDuration(&duration);
    EXPECT_NEAR(duration, 2000.0, 1e-6);
}

// ogmcat's audio is the first MP3's frames and then the second's, each with its Info frame in front: the
// samples of each source from its third frame on, and nothing lost at the join or the end.
TEST(OtherWriters, OgmcatGivesTheSamplesOfBothFilesInTurn) {
    constexpr std::size_t kFrame = 1152;  // MPEG-1 layer III
    const PcmTruth first = ReadPcmTruth("ogm_ogmcat_xvid_mp3.ogm.input1.audio.pcm16");
    const PcmTruth second = ReadPcmTruth("ogm_ogmcat_xvid_mp3.ogm.input2.audio.pcm16");
    ASSERT_FALSE(first.md5.empty());
    ASSERT_FALSE(second.md5.empty());
    const Pcm pcm = ReadTrack("ogm_ogmcat_xvid_mp3.ogm", 0);
    ASSERT_EQ(pcm.format.nChannels, 1);
    const std::size_t secondStart = kFrame + first.samples + kFrame;
    ASSERT_EQ(pcm.samples.size(), secondStart + second.samples);
    EXPECT_NEAR(pcm.startMs, 0.0, 1e-6);
    EXPECT_EQ(Md5OfFrames(pcm, kFrame + first.skip, kFrame + first.samples), first.md5);
    EXPECT_EQ(Md5OfFrames(pcm, secondStart + second.skip, pcm.samples.size()), second.md5);
}

// oggz-chop keeps the source's granules: every picture of the cut is the source's picture at that time.
TEST(OtherWriters, OggzChopGivesTheSourcePicturesAtTheirTimes) {
    const std::vector<TruthFrame> source = ReadTruthFrames("theora_vorbis_oggz_chop.ogg.source.framemd5");
    ASSERT_EQ(source.size(), 50u);
    ComPtr<IOGMFile3> c = OpenComponent(Fixture("theora_vorbis_oggz_chop.ogg"));
    ASSERT_TRUE(c);
    const std::vector<FrameInfo> frames = ReadAllVideo(c.Get());
    ASSERT_EQ(frames.size(), 32u);
    for (const FrameInfo& f : frames) {
        SCOPED_TRACE("picture at " + std::to_string(f.timeStamp));
        const auto slot = static_cast<std::size_t>(f.timeStamp / 40.0 + 0.5);
        ASSERT_LT(slot, source.size());
        EXPECT_NEAR(f.timeStamp, source[slot].start, 1e-6);
        EXPECT_EQ(f.md5, source[slot].md5);
    }
    EXPECT_NEAR(frames.front().timeStamp, 480.0, 1e-6);  // the key frame before the cut's start
}

}  // namespace
