// Whole files written from uncompressed pictures and PCM, checked with libogg, oggz-validate, ffmpeg and
// ffprobe: every frame and sample written is in the file, pages come in the order Ogg requires and
// interleave by time, and every stream ends on an end-of-stream page.
#include <cmath>
#include <cstring>

#include "tests/ogm_writer/written_file_pages.h"
#include "tests/support/temporary_folder.h"
#include "writing_test_support.h"

namespace {

struct FileCase {
    const char* name;
    WriteRequest request;
};
// gtest finds this overload by argument-dependent lookup and prints the case's name for a failing
// parameter, instead of dumping the bytes of the struct.
void PrintTo(const FileCase& c, std::ostream* os) {
    *os << c.name;
}

WriteRequest Video(double rate, int frames) {
    WriteRequest s;
    s.video = true;
    s.frameRate = rate;
    s.frames = frames;
    return s;
}

WriteRequest Audio(LONG rate, LONG channels, std::int64_t samples) {
    WriteRequest s;
    s.audio = true;
    s.sampleRate = rate;
    s.channels = channels;
    s.samples = samples;
    return s;
}

// The audio length is derived from the video length, so both tracks cover the same time. 75 frames
// at 25 fps with 44100 Hz give 75 * 44100 / 25 = 132300 samples, and 60 frames at 30000/1001 fps
// with 48000 Hz give 96096.
WriteRequest Both(double frameRate, int frames, LONG rate, LONG channels) {
    WriteRequest s = Video(frameRate, frames);
    s.audio = true;
    s.sampleRate = rate;
    s.channels = channels;
    s.samples = static_cast<std::int64_t>(std::llround(frames * rate / frameRate));
    return s;
}

// How a page's granule position reads as a time (ms) for one stream, from its identification header.
struct StreamClock {
    bool theora = false;
    int shift = 0;
    double frameRate = 0;
    double sampleRate = 0;

    // Tells the codecs apart by the first byte of the header packet: 0x80 for Theora, 0x01 for
    // Vorbis. Theora stores its fields big-endian and Vorbis little-endian, hence the two ways of
    // reading. A header that fits neither leaves both rates at 0, and Time has no usable divisor
    // then.
    static StreamClock From(const std::vector<unsigned char>& id) {
        StreamClock c;
        auto be32 = [&](std::size_t at) {
            return double((std::uint32_t(id[at]) << 24) | (id[at + 1] << 16) | (id[at + 2] << 8) |
                          id[at + 3]);
        };
        // 42 bytes is the least that covers the last byte read below, index 41.
        if (id.size() >= 42 && id[0] == 0x80) {
            c.theora = true;
            c.frameRate = be32(22) / be32(26);
            // The keyframe shift is five bits that straddle the two bytes, with the six quality
            // bits above it and five more bits below. With the bytes 0x00 0xC0 the result is 0xC0
            // >> 5 = 6.
            c.shift = ((id[40] << 8 | id[41]) >> 5) & 31;
        } else if (id.size() >= 16 && id[0] == 0x01) {
            c.sampleRate = double(id[12] | id[13] << 8 | id[14] << 16 | std::uint32_t(id[15]) << 24);
        }
        return c;
    }
    // A Vorbis granule is a plain sample count. A Theora granule holds the count at the last
    // keyframe in its upper bits and the frames since then in the lower `shift` bits, and their
    // sum is the frame count. With shift 6, granule 2129 is 33 * 64 + 17, so 50 frames, or 2000 ms
    // at 25 fps.
    double Time(std::int64_t granule) const {
        if (!theora) return granule * 1000.0 / sampleRate;
        const std::int64_t key = granule >> shift;
        return double(key + (granule - (key << shift))) * 1000.0 / frameRate;
    }
};

class WrittenFileTest : public ::testing::TestWithParam<FileCase> {
  protected:
    TemporaryFolder dir_;
};

TEST_P(WrittenFileTest, PeersReadEverythingWrittenInOrder) {
    const WriteRequest& request = GetParam().request;
    const std::string path = dir_.File("out.ogg");
    {
        // The inner block drops this reference to the component before the outside tools open the
        // file.
        ComPtr<IOGMFile3> component = NewComponent();
        // A fatal failure inside the helper only returns from the helper. This wrapper ends the
        // test as well, so the checks below don't run on a half-written file.
        ASSERT_NO_FATAL_FAILURE(WriteWholeFile(component.Get(), path, request));
        EXPECT_EQ(StatusOf(component.Get()), 0);
        double videoTime = -1;
        component->get_videoCurrentTime(&videoTime);
        // Without video the request has 0 frames, so the expected time is 0. Starting from -1
        // shows that the call really stored a value.
        EXPECT_NEAR(videoTime, request.frames * 1000.0 / request.frameRate, 1e-6);
    }

    ogm_test::CommandResult validate = ogm_test::RunCommand("oggz-validate '" + path + "'");
    EXPECT_EQ(validate.status, 0) << validate.output;
    // ffmpeg can exit with 0 after it has reported decoding errors. With `-v error` it prints
    // nothing else, so empty output is checked along with the status.
    ogm_test::CommandResult decode =
        ogm_test::RunCommand("ffmpeg -nostdin -v error -i '" + path + "' -f null -");
    EXPECT_EQ(decode.status, 0);
    EXPECT_EQ(decode.output, "");

    const std::vector<ProbeStream> probed = ProbeStreams(path);
    // Each flag converts to 0 or 1, which makes the sum the number of tracks. This must be an
    // ASSERT because `probed` is indexed right after it.
    ASSERT_EQ(probed.size(), std::size_t(request.video) + std::size_t(request.audio));
    if (request.video) {
        const ProbeStream& v = probed[0];
        EXPECT_EQ(v.at("codec_name"), "theora");
        EXPECT_EQ(v.at("nb_read_frames"), std::to_string(request.frames));
        EXPECT_NEAR(std::stod(v.at("duration")), request.frames / request.frameRate, 1.0 / request.frameRate);
    }
    if (request.audio) {
        // The audio stream is the last one in both layouts: index 1 behind a video stream, index 0
        // when alone.
        const ProbeStream& a = probed.back();
        EXPECT_EQ(a.at("codec_name"), "vorbis");
        EXPECT_EQ(a.at("sample_rate"), std::to_string(request.sampleRate));
        EXPECT_EQ(a.at("channels"), std::to_string(request.channels));
        const double written = double(request.samples) / request.sampleRate;
        // Beside video the tolerance is one frame period, 40 ms at 25 fps. Audio alone has to
        // match within 1 ms.
        EXPECT_NEAR(std::stod(a.at("duration")), written, request.video ? 1.0 / request.frameRate : 0.001);
    }

    // Page order: the first page of every stream (video first), then the remaining header pages, then data
    // pages whose times never go back; each stream's last page, and only that, is end-of-stream.
    const std::vector<ogm_test::PageInfo> pages = ogm_test::ReadPages(path);
    const std::size_t streams = probed.size();
    // Guards the indexing of the first `streams` pages below and demands at least one page beyond
    // them.
    ASSERT_GT(pages.size(), streams);
    std::map<std::uint32_t, StreamClock> clocks;
    for (std::size_t i = 0; i < streams; ++i) {
        ASSERT_TRUE(pages[i].bos) << "page " << i;
        clocks[pages[i].serial] = StreamClock::From(pages[i].body);
    }
    if (request.video) {
        EXPECT_TRUE(clocks[pages[0].serial].theora);
    }
    // After the loop `first` is the index of the first page whose granule is not 0, which is where
    // the data is taken to begin.
    std::size_t first = streams;
    while (first < pages.size() && pages[first].granule == 0) {
        EXPECT_FALSE(pages[first].bos);
        ++first;
    }
    std::map<std::uint32_t, double> streamTime;
    std::map<std::uint32_t, std::size_t> lastPage;
    double previous = 0.0;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // Header pages are recorded too. Later pages overwrite earlier ones, so each serial ends
        // up with its highest index.
        lastPage[pages[i].serial] = i;
        if (i < first) continue;
        EXPECT_FALSE(pages[i].bos) << "page " << i;
        EXPECT_NE(pages[i].granule, 0) << "header page among the data at " << i;
        double& t = streamTime[pages[i].serial];
        // A granule of -1 means that no packet ends on the page, so it has no time of its own and
        // is compared with the last time of its stream, 0 if there was none.
        if (pages[i].granule != -1) t = clocks[pages[i].serial].Time(pages[i].granule);
        EXPECT_GE(t, previous) << "page " << i << " of " << pages.size();
        // `previous` is shared by all streams, which makes this a check of the interleaving: an
        // audio page at 990 ms after a video page at 1000 ms fails.
        previous = t;
    }
    // Needs a second pass, since a stream's last page is known only once every page has been seen.
    for (std::size_t i = 0; i < pages.size(); ++i)
        EXPECT_EQ(pages[i].eos, lastPage[pages[i].serial] == i) << "page " << i;

    // Nothing held back: the last video page counts every frame, the last audio page every sample.
    for (const auto& [serial, index] : lastPage) {
        const StreamClock& clock = clocks[serial];
        if (clock.theora) {
            EXPECT_NEAR(clock.Time(pages[index].granule), request.frames * 1000.0 / request.frameRate, 1e-6);
        } else {
            // Compared exactly, without tolerance: MonoAudio44100 must end on granule 88323, not
            // on the end of the encoder's last block.
            EXPECT_EQ(pages[index].granule, request.samples);
        }
    }
}

// The sample counts 88323 and 48007 are odd, so these streams cannot end on a Vorbis block
// boundary.
const FileCase kCases[] = {
    {"Video25", Video(25.0, 50)},
    {"VideoNtsc", Video(30000.0 / 1001, 45)},
    {"MonoAudio44100", Audio(44100, 1, 44100 * 2 + 123)},
    {"StereoAudio48000", Audio(48000, 2, 48000 + 7)},
    {"SurroundAudio48000", Audio(48000, 6, 48000)},
    {"SurroundAudio44100", Audio(44100, 6, 30000)},
    {"VideoAndStereo44100", Both(25.0, 75, 44100, 2)},
    {"NtscVideoAndSurround48000", Both(30000.0 / 1001, 60, 48000, 6)},
    {"VideoAndMono48000", Both(25.0, 40, 48000, 1)},
};

// The names become part of the test names, so gtest needs them to be unique and made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(Files, WrittenFileTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
