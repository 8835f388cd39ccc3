// Opus, FLAC and Speex streams in the catalogue: each an audio track with the channels and rate of its
// header, the first header packet for its decoder, a duration that matches the reference decoder's sample
// count, and what delivery trims. Truths: tests/fixtures/truth/ (opusdec, flac -d, speexdec of the fixtures).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ogg_reader/ogm.h"
#include "ogg_reader/ogm_media_info.h"
#include "ogg_reader/ogm_stream_reader.h"
#include "platform/win_media_types.h"

namespace {

const std::string kFixtures = KRELL_FIXTURE_DIR;

// The "samples=" field of a truth line.
std::int64_t TruthSamples(const std::string& truth) {
    std::ifstream in(kFixtures + "/truth/" + truth);
    std::stringstream text;
    text << in.rdbuf();
    const std::string line = text.str();
    const std::size_t at = line.find("samples=");
    EXPECT_NE(at, std::string::npos) << truth;
    return at == std::string::npos ? -1 : std::stoll(line.substr(at + 8));
}

struct Scanned {
    explicit Scanned(const std::string& name, OggScanOptions::Mode mode = OggScanOptions::Mode::Automatic)
        : ogm(info) {
        ogm.SetScanOptions(OggScanOptions{mode, 2, 4096});
        ok = ogm.Open(kFixtures + "/" + name) && ogm.Parse(nullptr);
    }
    OgmMediaInfo info;
    COgm ogm;
    bool ok = false;
};

struct TrackCase {
    const char* file;
    std::uint32_t track;
    std::uint32_t formatTag;
    int channels;
    std::uint32_t rate;
    const char* truth;
    // How many samples the reference decoder may give past the last granule: speexdec writes whole packets.
    std::int64_t truthPastEnd;
    std::int64_t startTrim;
    std::int64_t preRoll;
};

const TrackCase kTracks[] = {
    {"opus_mono.opus", 0, WAVE_FORMAT_OPUS, 1, 48000, "opus_mono.opus.opusdec", 0, 312, 3840},
    {"opus_stereo.opus", 0, WAVE_FORMAT_OPUS, 2, 48000, "opus_stereo.opus.opusdec", 0, 312, 3840},
    {"opus_5_1.opus", 0, WAVE_FORMAT_OPUS, 6, 48000, "opus_5_1.opus.opusdec", 0, 312, 3840},
    {"theora_opus.ogg", 0, WAVE_FORMAT_OPUS, 1, 48000, "theora_opus.ogg.opusdec", 0, 312, 3840},
    {"flac_16bit.oga", 0, WAVE_FORMAT_FLAC, 2, 44100, "flac_16bit.oga.flac", 0, 0, 0},
    {"flac_24bit.oga", 0, WAVE_FORMAT_FLAC, 2, 48000, "flac_24bit.oga.flac", 0, 0, 0},
    {"speex_narrowband.spx", 0, WAVE_FORMAT_SPEEX, 1, 8000, "speex_narrowband.spx.speexdec", 160, 0, 0},
    {"speex_wideband.spx", 0, WAVE_FORMAT_SPEEX, 1, 16000, "speex_wideband.spx.speexdec", 640, 0, 0},
};

TEST(XiphAudioTracks, HeaderFieldsDurationAndTrimsMatchTheReferenceDecoders) {
    for (const TrackCase& c : kTracks) {
        for (const OggScanOptions::Mode mode :
             {OggScanOptions::Mode::Sequential, OggScanOptions::Mode::Parallel}) {
            SCOPED_TRACE(std::string(c.file) + (mode == OggScanOptions::Mode::Parallel ? " parallel" : ""));
            Scanned s(c.file, mode);
            ASSERT_TRUE(s.ok);
            EXPECT_TRUE(s.info.GetSkippedStreams().empty());
            const OgmAudioTrackInfo* a = s.info.GetAudioTrack(c.track);
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(a->GetFormatTag(), c.formatTag);
            EXPECT_EQ(a->GetChannels(), c.channels);
            EXPECT_EQ(a->GetSampleRate(), c.rate);
            EXPECT_EQ(a->GetBitsPerSample(), 16);
            EXPECT_EQ(a->GetStartTrim(), c.startTrim);
            EXPECT_EQ(a->GetSeekPreRoll(), c.preRoll);
            // The whole first header packet, as the media library's decoders take it.
            ASSERT_GT(a->GetCodecPrivate().size(), 4u);
            const std::string magic(a->GetCodecPrivate().begin(), a->GetCodecPrivate().begin() + 4);
            EXPECT_EQ(magic, c.formatTag == WAVE_FORMAT_OPUS   ? "Opus"
                             : c.formatTag == WAVE_FORMAT_FLAC ? "\x7F"
                                                                 "FLA"
                                                               : "Spee");

            // The duration, in samples after the start trim, is where the last granule ends the stream.
            const std::int64_t samples =
                static_cast<std::int64_t>(a->GetDuration()) * c.rate / 10000000 +
                (static_cast<std::int64_t>(a->GetDuration()) * c.rate % 10000000 != 0 ? 1 : 0);
            EXPECT_EQ(a->GetLastGranule() - a->GetStartTrim(), samples);
            const std::int64_t truth = TruthSamples(c.truth);
            EXPECT_LE(samples, truth);
            EXPECT_GE(samples, truth - c.truthPastEnd);

            ASSERT_TRUE(s.ogm.SelectAudioTrack(c.track));
            const std::vector<BYTE>& format = s.ogm.WaveFormat();
            ASSERT_EQ(format.size(), 18 + a->GetCodecPrivate().size());
            EXPECT_TRUE(
                std::equal(a->GetCodecPrivate().begin(), a->GetCodecPrivate().end(), format.begin() + 18));
        }
    }
}

// Each link of a chained file whose links differ in their channels is a track of its own, timed by its own
// granules from where the link before ended (where opusdec and ffmpeg play it).
TEST(XiphAudioTracks, ChainedOpusLinksOfOtherLayoutsAreTracksOfTheirOwn) {
    Scanned s("opus_chained.opus");
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.info.GetAudioTrackCount(), 2u);
    EXPECT_EQ(s.info.GetAudioChannels(0), 1);
    EXPECT_EQ(s.info.GetAudioChannels(1), 2);
    const std::int64_t links[] = {TruthSamples("opus_chained.opus.link1.opusdec"),
                                  TruthSamples("opus_chained.opus.link2.opusdec")};
    for (std::uint32_t i = 0; i < 2; ++i) {
        const OgmAudioTrackInfo* a = s.info.GetAudioTrack(i);
        EXPECT_EQ(a->GetLastGranule() - a->GetStartTrim(), links[i]) << i;
    }
    EXPECT_EQ(s.info.GetAudioTrack(0)->GetStartSample(), 0);
    EXPECT_EQ(s.info.GetAudioTrack(1)->GetStartSample(), links[0]);
    EXPECT_EQ(s.info.GetAudioDuration(1),
              static_cast<std::uint64_t>((links[0] + links[1]) * kTimeUnitsPerSecond / 48000));
    const std::vector<OgmPageIndexEntry>& pages = s.ogm.PageIndex().at(s.ogm.AudioSerials().at(1));
    ASSERT_FALSE(pages.empty());
    EXPECT_EQ(pages.front().time, links[0] * kTimeUnitsPerSecond / 48000);
}

// Links that follow one another with the same codec, channels and rate are one track: its time runs on from
// the first link's last granule through the second's (each link's pre-skip trimmed at its own start), the
// second link's pages are indexed after the first's, from where the first ended, and the track ends where
// opusdec, which plays the chain through, ends.
TEST(XiphAudioTracks, ChainedOpusLinksOfOneLayoutAreOneTrack) {
    Scanned s("opus_chained_same_layout.opus");
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.info.GetAudioTrackCount(), 1u);
    EXPECT_TRUE(s.info.GetSkippedStreams().empty());
    const OgmAudioTrackInfo* a = s.info.GetAudioTrack(0);
    const std::int64_t firstLinkSamples = 59040;  // 1.23 s at 48 kHz, as opusenc's input
    ASSERT_EQ(a->GetLinks().size(), 1u);
    const OgmAudioLink& link = a->GetLinks()[0];
    EXPECT_EQ(link.serial, 1032);
    EXPECT_EQ(link.start, firstLinkSamples);
    EXPECT_EQ(a->GetFirstLinkLastGranule() - a->GetStartTrim(), firstLinkSamples);
    const std::int64_t total = TruthSamples("opus_chained_same_layout.opus.opusdec");
    EXPECT_EQ(a->GetEndSample(), total);
    EXPECT_EQ(a->GetDuration(), static_cast<std::uint64_t>(total * kTimeUnitsPerSecond / 48000));

    const std::vector<OgmPageIndexEntry>& pages = s.ogm.PageIndex().at(s.ogm.AudioSerials().at(0));
    const auto second = std::find_if(pages.begin(), pages.end(), [&](const OgmPageIndexEntry& p) {
        return p.firstPacket == link.firstPacket;
    });
    ASSERT_NE(second, pages.end());
    EXPECT_EQ(second->time, firstLinkSamples * kTimeUnitsPerSecond / 48000);
    EXPECT_TRUE(std::is_sorted(
        pages.begin(), pages.end(),
        [](const OgmPageIndexEntry& x, const OgmPageIndexEntry& y) { return x.time < y.time; }));
    EXPECT_GT(pages.end() - second, 3);
}

}  // namespace

// A seek places the reader of an Opus, FLAC or Speex track on a packet with the times reading from the start
// gives that packet: the packets passed over on the way are told apart as headers or data by the row.
TEST(XiphAudioTracks, SeekingGivesThePacketTimesOfReadingFromTheStart) {
    for (const char* file : {"opus_stereo.opus", "flac_16bit.oga", "speex_wideband.spx", "theora_opus.ogg",
                             "opus_chained_same_layout.opus"}) {
        SCOPED_TRACE(file);
        Scanned s(file);
        ASSERT_TRUE(s.ok);
        const std::int32_t serial = s.ogm.AudioSerials().at(0);
        std::map<std::size_t, std::pair<std::int64_t, std::int64_t>> times;  // by packet, start and end
        std::unique_ptr<OgmStreamReader> reader = s.ogm.OpenStreamReader(serial);
        ASSERT_NE(reader, nullptr);
        // Keyed by the packet taken: the one before the cursor.
        while (reader->NextPacket())
            times[reader->PacketCursor() - 1] = {reader->StartTime(), reader->EndTime()};
        ASSERT_GT(times.size(), 3u);
        for (const OgmPageIndexEntry& page : s.ogm.PageIndex().at(serial)) {
            std::unique_ptr<OgmStreamReader> seeker = s.ogm.OpenStreamReader(serial);
            if (!seeker->Seek(page.time)) continue;
            if (!seeker->NextPacket()) continue;
            const std::size_t packet = seeker->PacketCursor() - 1;
            SCOPED_TRACE(page.time);
            ASSERT_EQ(times.count(packet), 1u) << packet;
            EXPECT_EQ(seeker->StartTime(), times[packet].first) << packet;
            EXPECT_EQ(seeker->EndTime(), times[packet].second) << packet;
        }
    }
}
