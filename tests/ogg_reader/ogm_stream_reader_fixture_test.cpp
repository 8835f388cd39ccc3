// The stream readers and the COgm glue on the real fixtures, checked against what ffprobe and ffmpeg read
// from the same files.
#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ogg_reader/ogm.h"
#include "ogg_reader/ogm_media_info.h"
#include "ogg_reader/ogm_stream_reader.h"
#include "tests/ogg_reader/page_stream.h"
#include "tests/ogg_reader/synthetic_ogg.h"

namespace {

std::string Fixture(const char* name) {
    return std::string(KRELL_FIXTURE_DIR) + "/" + name;
}

std::string RunTool(const std::string& command) {
    std::string out;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out.append(buffer, n);
    return out;
}

bool HaveTool(const char* tool) {
    return !RunTool(std::string("command -v ") + tool).empty();
}

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct ProbedPacket {
    std::size_t size;
    bool key;
};

// ffprobe's packets of one stream ("v:0", "a:0", ...).
std::vector<ProbedPacket> Probe(const std::string& file, const char* stream) {
    std::vector<ProbedPacket> packets;
    std::istringstream lines(RunTool("ffprobe -v error -select_streams " + std::string(stream) +
                                     " -show_entries packet=size,flags -of csv=p=0 '" + file + "'"));
    std::string line;
    while (std::getline(lines, line)) {
        const auto comma = line.find(',');
        if (comma == std::string::npos) continue;
        packets.push_back({std::stoul(line.substr(0, comma)), line[comma + 1] == 'K'});
    }
    return packets;
}

struct Parsed {
    OgmMediaInfo info;
    COgm ogm{info};
    explicit Parsed(const char* name) {
        EXPECT_TRUE(ogm.Open(Fixture(name))) << name;
        EXPECT_TRUE(ogm.Parse(nullptr)) << name;
    }
};

struct VideoPacket {
    Bytes data;
    bool key;
};

// Video packets up to the reader's first "no packet" answer, which the video path takes as the end.
std::vector<VideoPacket> ReadVideo(COgm& ogm) {
    std::vector<VideoPacket> packets;
    for (;;) {
        const BYTE* data = nullptr;
        bool key = false, got = false;
        const std::uint32_t n = ogm.ReadVideoPacket(&data, &key, &got);
        if (!got) return packets;
        packets.push_back({n > 0 ? Bytes(data, data + n) : Bytes{}, key});
    }
}

TEST(OgmStreamReaderFixtureTest, VideoPacketsAreFfprobesPacketsAndASeekLandsOnAKeyFrame) {
    if (!HaveTool("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
    for (const char* name :
         {"ogm_xvid_mp3_srt.ogm", "theora_vorbis.ogg", "theora_vorbis_ntsc.ogg", "ogm_h264.ogm"}) {
        SCOPED_TRACE(name);
        Parsed p(name);
        const std::vector<ProbedPacket> probed = Probe(Fixture(name), "v:0");
        ASSERT_GT(probed.size(), 40u);
        const std::vector<VideoPacket> read = ReadVideo(p.ogm);
        // Every packet, the last one included.
        ASSERT_EQ(read.size(), probed.size());
        for (std::size_t i = 0; i < read.size(); ++i) {
            EXPECT_EQ(read[i].data.size(), probed[i].size) << "packet " << i;
            EXPECT_EQ(read[i].key, probed[i].key) << "packet " << i;
        }
        // One second in: the key frame at or before it.
        const std::int64_t second = 10000000;
        ASSERT_TRUE(p.ogm.SeekVideo(second));
        const BYTE* data = nullptr;
        bool key = false, got = false;
        const std::uint32_t n = p.ogm.ReadVideoPacket(&data, &key, &got);
        ASSERT_TRUE(got);
        EXPECT_TRUE(key);
        EXPECT_LE(p.ogm.GetVideoStartTime(), second);
        // It is one of ffprobe's key packets (same bytes as read from the start).
        bool found = false;
        for (std::size_t i = 0; i < read.size(); ++i)
            found |=
                read[i].key && read[i].data.size() == n && std::memcmp(read[i].data.data(), data, n) == 0;
        EXPECT_TRUE(found);
        // Seeking to 0 starts again with the first packet.
        ASSERT_TRUE(p.ogm.SeekVideo(0));
        ASSERT_EQ(p.ogm.ReadVideoPacket(&data, &key, &got), read[0].data.size());
        EXPECT_TRUE(got && key);
    }
}

TEST(OgmStreamReaderFixtureTest, OgmAudioByteStreamIsFfmpegsStreamCopy) {
    if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    struct Case {
        const char* name;
        std::uint32_t track;
    };
    for (const Case c : {Case{"ogm_xvid_mp3_srt.ogm", 0}, Case{"ogm_xvid_ac3.ogm", 0},
                         Case{"ogm_xvid_pcm.ogm", 0}, Case{"ogm_xvid_mp3_vorbis_two_srt.ogm", 0}}) {
        SCOPED_TRACE(c.name);
        const std::string copy = TempDir() + "/audio_copy.raw";
        RunTool("ffmpeg -v error -y -i '" + Fixture(c.name) + "' -map 0:a:" + std::to_string(c.track) +
                " -c copy -f data '" + copy + "'");
        const Bytes reference = ReadFile(copy);
        const std::vector<ProbedPacket> probed =
            Probe(Fixture(c.name), ("a:" + std::to_string(c.track)).c_str());
        ASSERT_FALSE(probed.empty());
        ASSERT_GT(reference.size(), 10000u);

        Parsed p(c.name);
        // The track becomes current even where no wave format is built for its tag.
        p.ogm.SelectAudioTrack(c.track);
        ASSERT_EQ(p.ogm.CurrentAudioTrack(), c.track);
        Bytes stream;
        std::vector<BYTE> chunk(16348);
        std::uint32_t n;
        while ((n = p.ogm.ReadAudioBytes(chunk.data(), 16348)) == 16348)
            stream.insert(stream.end(), chunk.begin(), chunk.end());
        stream.insert(stream.end(), chunk.begin(), chunk.begin() + n);
        EXPECT_GT(n, 0u) << "a remainder before the end";
        EXPECT_EQ(p.ogm.ReadAudioBytes(chunk.data(), 16348), 0u);
        // Byte for byte, up to and including the last packet.
        ASSERT_EQ(stream.size(), reference.size());
        EXPECT_TRUE(stream == reference);

        // A seek into the middle of the index restarts the stream at a packet boundary of the same bytes.
        const auto& pages = p.ogm.PageIndex().at(p.ogm.AudioSerials()[c.track]);
        ASSERT_GE(pages.size(), 5u);
        const std::int64_t middle = pages[pages.size() / 2].time + 1;
        ASSERT_TRUE(p.ogm.SeekAudio(middle));
        EXPECT_GT(p.ogm.GetAudioTime(), 0);
        EXPECT_LE(p.ogm.GetAudioTime(), middle);
        ASSERT_EQ(p.ogm.ReadAudioBytes(chunk.data(), 1000), 1000u);
        std::size_t offset = 0;
        bool boundary = false;
        for (const ProbedPacket& packet : probed) {
            if (offset + 1000 <= stream.size() &&
                std::memcmp(stream.data() + offset, chunk.data(), 1000) == 0) {
                boundary = true;
                break;
            }
            offset += packet.size;
        }
        EXPECT_TRUE(boundary);
    }
}

// Splits an Ogg byte stream into its pages' serials and its packets.
Bytes ReadAllAudio(COgm& ogm) {
    Bytes stream;
    std::vector<BYTE> chunk(16348);
    while (std::uint32_t n = ogm.ReadAudioBytes(chunk.data(), 16348))
        stream.insert(stream.end(), chunk.begin(), chunk.begin() + n);
    return stream;
}

TEST(OgmStreamReaderFixtureTest, VorbisTracksBecomeOggVorbisStreamsThatFfmpegDecodesLikeTheFile) {
    if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    struct Case {
        const char* name;
        std::uint32_t track;
        const char* map;
        int channels;
    };
    for (const Case c :
         {Case{"vorbis_only.ogg", 0, "0:a:0", 2}, Case{"vorbis_5_1.ogg", 0, "0:a:0", 6},
          Case{"theora_vorbis.ogg", 0, "0:a:0", 1}, Case{"ogm_xvid_mp3_vorbis_two_srt.ogm", 1, "0:a:1", 1}}) {
        SCOPED_TRACE(c.name);
        Parsed p(c.name);
        ASSERT_TRUE(p.ogm.SelectAudioTrack(c.track));
        const Bytes stream = ReadAllAudio(p.ogm);
        const PageStream split = SplitPageStream(stream);
        ASSERT_GE(split.packets.size(), 4u);
        ASSERT_FALSE(split.bos.empty());
        EXPECT_TRUE(split.bos[0]);
        for (int s : split.serials) EXPECT_EQ(s, 0);
        ASSERT_GE(split.packets[0].size(), 12u);
        EXPECT_EQ(split.packets[0][0], 1);
        EXPECT_EQ(std::memcmp(&split.packets[0][1], "vorbis", 6), 0);
        EXPECT_EQ(split.packets[0][11], c.channels);

        // Decoded, the rebuilt stream gives the file's samples (ffmpeg may run on by the samples that the
        // file's last granule position trims).
        const std::string rebuilt = TempDir() + "/rebuilt.ogg";
        {
            std::ofstream out(rebuilt, std::ios::binary);
            out.write(reinterpret_cast<const char*>(stream.data()),
                      static_cast<std::streamsize>(stream.size()));
        }
        const std::string decode = " -f s16le -ac " + std::to_string(c.channels) + " -";
        const std::string original =
            RunTool("ffmpeg -v quiet -i '" + Fixture(c.name) + "' -map " + c.map + decode);
        const std::string again = RunTool("ffmpeg -v error -i '" + rebuilt + "' -map 0:a:0" + decode);
        ASSERT_GT(original.size(), 10000u);
        ASSERT_GE(again.size(), original.size());
        EXPECT_TRUE(again.compare(0, original.size(), original) == 0);

        // After a seek the header pages come first again. The time lies inside the third data page. A
        // stream of four pages (ogmmerge's Vorbis) has all its audio on the last page before the end marker:
        // the seek lands there, on the first audio packet.
        const auto& pages = p.ogm.PageIndex().at(p.ogm.AudioSerials()[c.track]);
        const bool onePage = pages.size() <= 4;
        ASSERT_TRUE(p.ogm.SeekAudio(onePage ? 5000000 : pages[4].time + 1));
        const PageStream after = SplitPageStream(ReadAllAudio(p.ogm));
        ASSERT_GE(after.packets.size(), 4u);
        ASSERT_FALSE(after.bos.empty());
        EXPECT_TRUE(after.bos[0]);
        EXPECT_EQ(after.packets[0], split.packets[0]);
        EXPECT_EQ(after.packets[2], split.packets[2]);
        if (onePage) {
            EXPECT_EQ(after.packets, split.packets);
        } else {
            EXPECT_LT(after.packets.size(), split.packets.size());
        }
    }
}

TEST(OgmStreamReaderFixtureTest, ChainedVorbisLinksAreTwoTracksWithStreamsOfTheirOwn) {
    Parsed p("vorbis_chained.ogg");
    ASSERT_EQ(p.ogm.GetAudioTrackCount(), 2u);
    const int channels[] = {1, 2};
    for (std::uint32_t track = 0; track < 2; ++track) {
        ASSERT_TRUE(p.ogm.SelectAudioTrack(track));
        const PageStream split = SplitPageStream(ReadAllAudio(p.ogm));
        ASSERT_GE(split.packets.size(), 4u) << track;
        EXPECT_EQ(split.packets[0][11], channels[track]);
    }
}

// A text packet's payload without the NUL that ogmmerge stores after each text.
std::string Text(const BYTE* data, std::uint32_t n) {
    std::string text = n ? std::string(reinterpret_cast<const char*>(data), n) : "";
    if (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

TEST(OgmStreamReaderFixtureTest, TextTracksStartWithTheFirstSubtitle) {
    Parsed p("ogm_xvid_mp3_vorbis_two_srt.ogm");
    ASSERT_EQ(p.ogm.GetTextTrackCount(), 2u);
    std::vector<std::string> texts;
    std::vector<std::int64_t> starts;
    for (int i = 0; i < 12; ++i) {
        const BYTE* data = nullptr;
        bool key = false, got = false;
        const std::uint32_t n = p.ogm.ReadTextPacket(&data, &key, &got);
        if (!got) continue;
        texts.push_back(Text(data, n));
        starts.push_back(p.ogm.GetTextStartTime());
    }
    // The stream header and comment packets are passed over; ogmmerge starts with an empty text.
    const std::vector<std::string> expected{
        "", "First line", "", "Second line\r\ntwo rows", "", "Fish & chips <at the caf\xe9>", "", "End"};
    EXPECT_EQ(texts, expected) << "every packet, the last subtitle included";
    for (std::size_t i = 1; i < starts.size(); ++i) EXPECT_LE(starts[i - 1], starts[i]);

    ASSERT_TRUE(p.ogm.SelectTextTrack(1));
    const BYTE* data = nullptr;
    bool key = false, got = false;
    std::vector<std::string> second;
    for (int i = 0; i < 6; ++i) {
        const std::uint32_t n = p.ogm.ReadTextPacket(&data, &key, &got);
        if (got) second.push_back(Text(data, n));
    }
    EXPECT_EQ(second, (std::vector<std::string>{"", "Zweite Spur", "", "Ende"}));

    // A seek to 1.5 s (text units are milliseconds) lands at or before the third subtitle of track 0.
    ASSERT_TRUE(p.ogm.SelectTextTrack(0));
    ASSERT_TRUE(p.ogm.SeekText(1500));
    bool third = false;
    for (int i = 0; i < 6 && !third; ++i) {
        const std::uint32_t m = p.ogm.ReadTextPacket(&data, &key, &got);
        third = got && Text(data, m) == "Fish & chips <at the caf\xe9>";
    }
    EXPECT_TRUE(third);
}

TEST(OgmStreamReaderFixtureTest, GlueWithoutTheKindOfStreamAnswersNothing) {
    Parsed p("vorbis_only.ogg");
    const BYTE* data = nullptr;
    bool key = false, got = true;
    EXPECT_EQ(p.ogm.ReadVideoPacket(&data, &key, &got), 0u);
    EXPECT_FALSE(got);
    EXPECT_FALSE(p.ogm.SeekVideo(0));
    EXPECT_EQ(p.ogm.GetVideoStartTime(), 0);
    EXPECT_EQ(p.ogm.GetVideoEndTime(), 0);
    got = true;
    EXPECT_EQ(p.ogm.ReadTextPacket(&data, &key, &got), 0u);
    EXPECT_FALSE(got);
    EXPECT_FALSE(p.ogm.SeekText(0));
    EXPECT_EQ(p.ogm.GetTextStartTime(), 0);
    EXPECT_EQ(p.ogm.FindReader(12345), nullptr);
    ASSERT_EQ(p.ogm.AudioSerials().size(), 1u);
    EXPECT_NE(p.ogm.FindReader(p.ogm.AudioSerials()[0]), nullptr);

    // Before a scan there are no readers at all.
    OgmMediaInfo info;
    COgm empty(info);
    BYTE buffer[64];
    EXPECT_EQ(empty.ReadAudioBytes(buffer, sizeof buffer), 0u);
    EXPECT_FALSE(empty.SeekAudio(0));
    EXPECT_EQ(empty.GetAudioTime(), 0);
    got = true;
    EXPECT_EQ(empty.ReadVideoPacket(&data, &key, &got), 0u);
    EXPECT_FALSE(got);
}

}  // namespace
