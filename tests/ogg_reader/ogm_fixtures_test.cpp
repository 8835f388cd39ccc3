// The scan over the real fixtures, checked against ffprobe on everything both report.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ogg_reader/ogm.h"
#include "ogg_reader/ogm_media_info.h"
#include "platform/win_media_types.h"

namespace {

const std::string kFixtures = KRELL_FIXTURE_DIR;

using Fields = std::map<std::string, std::string>;

// ffprobe's streams of a file, one map of fields per stream, in file order.
std::vector<Fields> Probe(const std::string& path) {
    const std::string command =
        "ffprobe -v quiet -show_entries stream=codec_type,codec_tag_string,width,height,sample_rate,channels,"
        "time_base,duration,nb_read_frames -count_frames -of compact=p=0 '" +
        path + "' 2>/dev/null";
    std::vector<Fields> streams;
    std::FILE* p = popen(command.c_str(), "r");
    if (!p) return streams;
    char line[1024];
    while (std::fgets(line, sizeof line, p)) {
        Fields f;
        std::stringstream items(line);
        std::string item;
        while (std::getline(items, item, '|')) {
            const auto eq = item.find('=');
            if (eq == std::string::npos) continue;
            std::string value = item.substr(eq + 1);
            while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
            f[item.substr(0, eq)] = value;
        }
        streams.push_back(f);
    }
    pclose(p);
    return streams;
}

bool HaveFfprobe() {
    return std::system("ffprobe -version >/dev/null 2>&1") == 0;
}

double Seconds(std::uint64_t units) {
    return static_cast<double>(units) / 1e7;
}

std::string FourCCText(std::uint32_t f) {
    std::string s;
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(f >> (8 * i)));
    return s;
}

struct Scanned {
    explicit Scanned(const std::string& name) : ogm(info) {
        ok = ogm.Open(kFixtures + "/" + name) && ogm.Parse(nullptr);
    }
    OgmMediaInfo info;
    COgm ogm;
    bool ok = false;
};

class FixtureAgreesWithFfprobe : public testing::TestWithParam<const char*> {};

TEST_P(FixtureAgreesWithFfprobe, KindsFormatsRatesAndDurations) {
    if (!HaveFfprobe()) GTEST_SKIP() << "ffprobe is not installed";
    const std::string name = GetParam();
    Scanned s(name);
    ASSERT_TRUE(s.ok);
    const std::vector<Fields> streams = Probe(kFixtures + "/" + name);
    ASSERT_FALSE(streams.empty());

    std::uint32_t audio = 0, text = 0, video = 0;
    for (const Fields& f : streams) {
        const std::string& type = f.at("codec_type");
        if (type == "video") {
            ++video;
            ASSERT_TRUE(s.ogm.HasVideo());
            EXPECT_EQ(s.info.GetWidth(), std::stoi(f.at("width")));
            EXPECT_EQ(s.info.GetHeight(), std::stoi(f.at("height")));
            // ffprobe shows an unknown tag as [0][0][0][0]; Theora has none in the container.
            if (f.at("codec_tag_string").find('[') == std::string::npos) {
                EXPECT_EQ(FourCCText(s.info.GetFourCC()), f.at("codec_tag_string"));
            }
            // In Ogg the video time base is one frame.
            const std::string& tb = f.at("time_base");
            const double num = std::stod(tb.substr(0, tb.find('/'))),
                         den = std::stod(tb.substr(tb.find('/') + 1));
            EXPECT_NEAR(s.info.GetFrameRate(), den / num, 1e-3);
            // The stream lasts as many frames as ffprobe decodes. Its "duration" of an OGM stream is the
            // start of the last frame, one frame short; of a Theora stream it is the end.
            const double frames = std::stod(f.at("nb_read_frames"));
            EXPECT_NEAR(Seconds(s.info.GetDuration()), frames * num / den, 1e-6);
        } else if (type == "audio") {
            const std::uint32_t i = audio++;
            ASSERT_LT(i, s.ogm.GetAudioTrackCount());
            EXPECT_EQ(s.info.GetAudioSampleRate(i),
                      static_cast<std::uint32_t>(std::stoul(f.at("sample_rate"))));
            EXPECT_EQ(s.info.GetAudioChannels(i), std::stoi(f.at("channels")));
            // Within one packet: 2048 samples is the longest packet of these codecs.
            EXPECT_NEAR(Seconds(s.info.GetAudioDuration(i)), std::stod(f.at("duration")),
                        2048.0 / s.info.GetAudioSampleRate(i));
        } else if (type == "subtitle") {
            ++text;
        }
    }
    EXPECT_EQ(s.ogm.HasVideo(), video == 1);
    EXPECT_EQ(s.ogm.GetAudioTrackCount(), audio);
    EXPECT_EQ(s.ogm.GetTextTrackCount(), text);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureAgreesWithFfprobe,
                         testing::Values("ogm_xvid_mp3_srt.ogm", "ogm_xvid_mp3_vorbis_two_srt.ogm",
                                         "ogm_xvid_ac3.ogm", "ogm_xvid_pcm.ogm",
                                         "ogm_xvid_lowercase_fourcc.ogm", "ogm_h264.ogm", "ogm_mjpeg_422.ogm",
                                         "ogm_raw_iyuv.ogm", "theora_vorbis.ogg", "theora_vorbis_ntsc.ogg",
                                         "theora_444.ogg", "vorbis_only.ogg", "vorbis_5_1.ogg"),
                         [](const testing::TestParamInfo<const char*>& p) {
                             std::string n = p.param;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

TEST(Fixtures, AudioFormatTagsOfTheOgmFiles) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> tags;
    } cases[] = {
        {"ogm_xvid_mp3_srt.ogm", {0x55}},
        {"ogm_xvid_mp3_vorbis_two_srt.ogm", {0x55, WAVE_FORMAT_VORBIS}},
        {"ogm_xvid_ac3.ogm", {0x2000}},
        {"ogm_xvid_pcm.ogm", {1}},
    };
    for (const Case& c : cases) {
        Scanned s(c.name);
        ASSERT_TRUE(s.ok) << c.name;
        ASSERT_EQ(s.ogm.GetAudioTrackCount(), c.tags.size()) << c.name;
        for (std::uint32_t i = 0; i < c.tags.size(); ++i)
            EXPECT_EQ(s.info.GetAudioFormatTag(i), c.tags[i]) << c.name;
    }
    Scanned pcm("ogm_xvid_pcm.ogm");
    EXPECT_EQ(pcm.info.GetAudioBitsPerSample(0), 16);
    EXPECT_TRUE(pcm.ogm.SelectAudioTrack(0));
    EXPECT_EQ(pcm.ogm.WaveFormat().size(), 18u);
}

// ffprobe cannot read these: its OGM demuxer has no pixel format for FOURCC 0 (uncompressed RGB), so the
// values are those of the stream headers that ogmmerge wrote. ogmmerge writes 24 bits per pixel into the
// header of the 32-bit file too; its buffer size (80 x 60 x 4) shows the true depth.
TEST(Fixtures, RawRgbFilesThatFfprobeCannotRead) {
    struct Case {
        const char* name;
        std::int32_t bits, height;
    } cases[] = {
        {"ogm_raw_rgb24.ogm", 24, 60}, {"ogm_raw_rgb32.ogm", 24, 60}, {"ogm_raw_rgb24_topdown.ogm", 24, -60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scanned s(c.name);
        ASSERT_TRUE(s.ok);
        ASSERT_TRUE(s.ogm.HasVideo());
        EXPECT_EQ(s.info.GetFourCC(), 0u);
        EXPECT_EQ(s.info.GetWidth(), 80);
        EXPECT_EQ(s.info.GetHeight(), c.height);
        EXPECT_EQ(s.info.GetBitCount(), c.bits);
        EXPECT_FLOAT_EQ(s.info.GetFrameRate(), 25.0f);
        // 15 frames: the last page's granule 14 numbers the last frame from 0, which ends at 15 frames.
        EXPECT_EQ(s.info.GetDuration(), 15u * 400000u);
    }
}

// ffprobe reports only the first link of a chained file; the scan finds both as audio tracks.
TEST(Fixtures, ChainedVorbisGivesOneTrackPerLink) {
    Scanned s("vorbis_chained.ogg");
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.ogm.GetAudioTrackCount(), 2u);
    EXPECT_EQ(s.info.GetAudioSampleRate(0), 44100u);
    EXPECT_EQ(s.info.GetAudioChannels(0), 1);
    EXPECT_EQ(s.info.GetAudioSampleRate(1), 22050u);
    EXPECT_EQ(s.info.GetAudioChannels(1), 2);
    EXPECT_EQ(s.ogm.AudioSerials(), (std::vector<std::int32_t>{0, 1000}));
    EXPECT_NEAR(Seconds(s.info.GetAudioDuration(0)), 1.0, 2048.0 / 44100);
    EXPECT_NEAR(Seconds(s.info.GetAudioDuration(1)), 1.0, 2048.0 / 22050);
}

TEST(Fixtures, TheoraKeepsItsHeadersAndAspect) {
    Scanned s("theora_vorbis.ogg");
    ASSERT_TRUE(s.ok);
    EXPECT_TRUE(s.ogm.IsTheora());
    EXPECT_EQ(s.info.GetAspectX(), 4);
    EXPECT_EQ(s.info.GetAspectY(), 3);
    for (int i = 0; i < 3; ++i) {
        ASSERT_GE(s.ogm.TheoraHeader(i).size(), 7u);
        EXPECT_EQ(s.ogm.TheoraHeader(i)[0], 0x80 + i);
    }
    EXPECT_GT(s.info.GetVideoBitrate(), 0u);
    EXPECT_GT(s.info.GetAudioBitrate(0), 0u);
}

}  // namespace
