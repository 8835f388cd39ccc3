// Opus, FLAC and Speex tracks read as 16-bit PCM against the reference decoders run on the same files
// (opusdec --no-dither, flac -d, speexdec --no-enh): the samples (Opus and Speex within 2 steps, FLAC
// exactly), how many there are (from Opus's pre-skip or Speex's encoder delay to the last granule), the
// channel layout (Opus family 1 in WAV order), whole and in requests of sample counts; and the start of
// Theora+Opus from ffmpeg, where ffprobe puts it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "delivery_test_support.h"
#include "tests/support/ogg_file_packets.h"

namespace {

std::vector<BYTE> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A reference decoder's output as 16-bit samples: `command` with {} for the input writes WAV (or raw) to
// {out}; ffmpeg turns it into s16le, 24-bit samples taken as their top 16 bits as the media library takes
// them (the low 8 cut off).
std::vector<std::int16_t> Reference(const std::string& command, const std::string& file, bool raw,
                                    bool deep) {
    const std::string out = WorkDir() + "/reference" + (raw ? ".raw" : ".wav");
    const std::string pcm = WorkDir() + "/reference.pcm";
    std::string line = command;
    line.replace(line.find("{}"), 2, "'" + file + "'");
    line.replace(line.find("{out}"), 5, "'" + out + "'");
    if (std::system((line + " 2>/dev/null").c_str()) != 0) {
        ADD_FAILURE() << line;
        return {};
    }
    if (raw) std::rename(out.c_str(), pcm.c_str());
    if (!raw && std::system(("ffmpeg -v error -y -i '" + out + "' " +
                             (deep ? "-c:a pcm_s24le -f s24le '" : "-f s16le '") + pcm + "'")
                                .c_str()) != 0) {
        ADD_FAILURE() << "ffmpeg of " << out;
        return {};
    }
    const std::vector<BYTE> bytes = ReadBytes(pcm);
    std::vector<std::int16_t> samples;
    const std::size_t width = deep ? 3 : 2;
    for (std::size_t i = 0; i + width <= bytes.size(); i += width)
        samples.push_back(static_cast<std::int16_t>(bytes[i + width - 2] | bytes[i + width - 1] << 8));
    return samples;
}

struct Case {
    const char* file;
    const char* command;  // {} the input, {out} the output
    bool raw = false;     // the command writes headerless s16le
    bool deep = false;    // 24-bit samples
    int tolerance = 0;
    WORD channels = 0;
    DWORD rate = 0;
    std::size_t samples = 0;  // sample frames of the track
    // Sample frames the reference gives before the track's first: speexdec keeps the codec's delay (80
    // samples in narrow band, 223 in wide band, 509 in ultra-wide band) when the stream's first page is its
    // last, and cuts it otherwise.
    std::size_t referenceLead = 0;
};
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.file;
}

constexpr const char* kOpusdec = "opusdec --quiet --no-dither --force-wav --rate 48000 {} {out}";
constexpr const char* kFlac = "flac --silent -d -f -o {out} {}";
constexpr const char* kSpeexdec = "speexdec --quiet --no-enh {} {out}";

// The sample counts are the truths' (tests/fixtures/truth/) for Opus and FLAC, and the last granules for
// Speex (the input's length). Where speexdec ends elsewhere, what it lacks is not compared.
const Case kCases[] = {
    {"opus_mono.opus", kOpusdec, false, false, 2, 1, 48000, 24000},
    {"opus_stereo.opus", kOpusdec, false, false, 2, 2, 48000, 24000},
    {"opus_5_1.opus", kOpusdec, false, false, 2, 6, 48000, 14400},
    {"theora_opus.ogg", kOpusdec, false, false, 2, 1, 48000, 48000},
    {"flac_16bit.oga", kFlac, false, false, 0, 2, 44100, 17640},
    {"flac_24bit.oga", kFlac, false, true, 0, 2, 48000, 14400},
    {"speex_narrowband.spx", kSpeexdec, true, false, 2, 1, 8000, 8000, 80},
    {"speex_wideband.spx", kSpeexdec, true, false, 2, 1, 16000, 9600, 223},
    {"speex_ultrawideband.spx", kSpeexdec, true, false, 2, 1, 32000, 19200, 509},
    {"opus_chirp_pages.opus", kOpusdec, false, false, 2, 1, 48000, 240000},
    {"flac_chirp_pages.oga", kFlac, false, false, 0, 1, 8000, 40000},
    {"speex_chirp_pages.spx", kSpeexdec, true, false, 2, 1, 16000, 80000},
    // Two links of one layout, played through as opusdec plays a chain.
    {"opus_chained_same_layout.opus", kOpusdec, false, false, 2, 1, 48000, 105600},
};

class PacketAudio : public ::testing::TestWithParam<Case> {};

TEST_P(PacketAudio, ReadsGiveTheReferenceDecodersSamples) {
    const Case& c = GetParam();
    const std::string file = Fixture(c.file);
    ComPtr<IOGMFile3> component = OpenComponent(file);
    ASSERT_TRUE(component);
    const Pcm whole = ReadWholeTrack(component.Get());
    EXPECT_EQ(whole.startMs, 0.0);
    EXPECT_EQ(whole.format.nChannels, c.channels);
    EXPECT_EQ(whole.format.nSamplesPerSec, c.rate);
    EXPECT_EQ(whole.format.wBitsPerSample, 16);
    // More than two channels come under WAVE_FORMAT_EXTENSIBLE with the mask of their count (5.1: 0x3F).
    EXPECT_EQ(whole.format.wFormatTag, c.channels > 2 ? WAVE_FORMAT_EXTENSIBLE : WAVE_FORMAT_PCM);
    ASSERT_EQ(whole.samples.size(), c.samples * c.channels);

    const std::vector<std::int16_t> reference = Reference(c.command, file, c.raw, c.deep);
    const std::size_t lead = c.referenceLead * c.channels;
    ASSERT_GT(reference.size(), lead);
    const std::size_t compared = std::min(whole.samples.size(), reference.size() - lead);
    EXPECT_GE(compared, whole.samples.size() * 98 / 100);
    std::size_t bad = 0, first = 0;
    for (std::size_t i = 0; i < compared; ++i)
        if (std::abs(whole.samples[i] - reference[lead + i]) > c.tolerance && bad++ == 0) first = i;
    EXPECT_EQ(bad, 0u) << "first at sample " << first << ": " << whole.samples[first] << " against "
                       << reference[lead + first];

    // Requests of sample counts give the same samples, each stamped where the one before ended.
    ComPtr<IOGMFile3> counted = OpenComponent(file);
    std::vector<std::int16_t> samples;
    double at = 0.0;
    for (int i = 0; i < 10000; ++i) {
        ComPtr<IUnknown> buffer;
        ASSERT_EQ(counted->ReadAudioSamples(997, buffer.ReleaseAndGetAddressOf()), S_OK);
        if (!buffer) break;
        const AudioInfo info = DescribeAudio(buffer.Get());
        EXPECT_NEAR(info.timeStamp, at, 1e-9);
        at += info.duration;
        if (info.header.size() == 40) {
            DWORD mask = 0;
            std::memcpy(&mask, info.header.data() + 20, sizeof(mask));
            EXPECT_EQ(mask, 0x3Fu);
        }
        const std::size_t n = info.samples.size() / 2;
        samples.resize(samples.size() + n);
        std::memcpy(samples.data() + samples.size() - n, info.samples.data(), info.samples.size());
    }
    EXPECT_TRUE(samples == whole.samples);
    EXPECT_NEAR(at, c.samples * 1000.0 / c.rate, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PacketAudio, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return TestNameOf(info.param.file);
                         });

// The picture and the sound of ffmpeg's Theora+Opus start where ffprobe puts them (the Opus pre-skip taken
// off), within one sample.
TEST(PacketAudio, TheoraOpusStartsWhereFfprobeSays) {
    const std::string file = Fixture("theora_opus.ogg");
    const std::string probe = WorkDir() + "/start.txt";
    ASSERT_EQ(std::system(("ffprobe -v error -show_entries stream=codec_name,start_time -of csv=p=0 '" +
                           file + "' > '" + probe + "'")
                              .c_str()),
              0);
    double video = -1, audio = -1;
    std::ifstream in(probe);
    for (std::string line; std::getline(in, line);) {
        const std::size_t comma = line.find(',');
        if (comma == std::string::npos) continue;
        const double start = std::stod(line.substr(comma + 1)) * 1000.0;
        if (line.compare(0, comma, "theora") == 0) video = start;
        if (line.compare(0, comma, "opus") == 0) audio = start;
    }
    ASSERT_GE(video, 0.0);
    ASSERT_GE(audio, 0.0);
    ComPtr<IOGMFile3> c = OpenComponent(file);
    ComPtr<IUnknown> frame;
    ASSERT_EQ(c->ReadVideo(frame.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_NEAR(Describe(frame.Get()).timeStamp, video, 1e-6);
    ComPtr<IUnknown> buffer;
    ASSERT_EQ(c->ReadAudioSamples(480, buffer.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_TRUE(buffer);
    EXPECT_NEAR(DescribeAudio(buffer.Get()).timeStamp, audio, 1000.0 / 48000);
}

// The second link of a chain whose links differ in layout is a track of its own that plays where opusdec
// (which forces the whole chain to stereo) and ffmpeg play it: after the first link, at 0.5 s, with the
// samples opusdec gives there.
TEST(PacketAudio, AChainedLinkOfAnotherLayoutStartsWhereTheLinkBeforeEnded) {
    const std::string file = Fixture("opus_chained.opus");
    ComPtr<IOGMFile3> c = OpenComponent(file);
    ASSERT_TRUE(c);
    ASSERT_EQ(c->put_audioTrackNumber(1), S_OK);
    const Pcm whole = ReadWholeTrack(c.Get());
    EXPECT_EQ(whole.startMs, 500.0);
    ASSERT_EQ(whole.format.nChannels, 2);
    const std::size_t firstLink = 24000, secondLink = 14400;  // the links' truths
    ASSERT_EQ(whole.samples.size(), secondLink * 2);
    const std::vector<std::int16_t> reference = Reference(kOpusdec, file, false, false);
    ASSERT_EQ(reference.size(), (firstLink + secondLink) * 2);
    std::size_t bad = 0;
    for (std::size_t i = 0; i < whole.samples.size(); ++i)
        bad += std::abs(whole.samples[i] - reference[firstLink * 2 + i]) > 2;
    EXPECT_EQ(bad, 0u);
}

}  // namespace

namespace {

// With CompressedAudio on, each chunk (ReadAudioSamples of 0) is one stored packet behind the track's wave
// format, whose extension is the stream's first header packet: the packets libogg takes from the file after
// the headers, in order.
TEST(PacketAudio, CompressedChunksAreTheStoredPackets) {
    // The header packets: OpusHead and OpusTags; FLAC's first packet, the comment and seek table blocks;
    // the Speex header and its comment packet.
    for (const auto& [name, headers] : {std::pair{"opus_5_1.opus", 2u}, std::pair{"flac_chirp_pages.oga", 3u},
                                        std::pair{"speex_wideband.spx", 2u}}) {
        SCOPED_TRACE(name);
        const OggStreamPackets stream = ReadOggStreams(Fixture(name)).at(0);
        ComPtr<IOGMFile3> c = OpenComponent(Fixture(name));
        ASSERT_EQ(c->put_CompressedAudio(VARIANT_TRUE), S_OK);
        std::vector<std::vector<std::uint8_t>> chunks;
        for (int i = 0; i < 10000; ++i) {
            ComPtr<IUnknown> buffer;
            ASSERT_EQ(c->ReadAudioSamples(0, buffer.ReleaseAndGetAddressOf()), S_OK);
            if (!buffer) break;
            const AudioInfo info = DescribeAudio(buffer.Get());
            ASSERT_GE(info.header.size(), sizeof(WAVEFORMATEX) + stream.packets[0].size());
            EXPECT_TRUE(std::equal(stream.packets[0].begin(), stream.packets[0].end(),
                                   info.header.begin() + sizeof(WAVEFORMATEX)));
            chunks.emplace_back(info.samples.begin(), info.samples.end());
        }
        ASSERT_EQ(chunks.size() + headers, stream.packets.size());
        const std::vector<std::vector<std::uint8_t>> data(stream.packets.begin() + headers,
                                                          stream.packets.end());
        EXPECT_TRUE(chunks == data);
    }
}

}  // namespace
