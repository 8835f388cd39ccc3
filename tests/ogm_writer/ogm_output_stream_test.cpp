#include "ogm_writer/ogm_output_stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <set>

#include "ogm_writer/serial_number.h"
#include "platform/bstr.h"
#include "tests/ogm_writer/encoders.h"
#include "tests/ogm_writer/written_file_pages.h"
#include "tests/support/fake_media_objects.h"
#include "tests/support/temporary_folder.h"

namespace {

using namespace fake_media;
using namespace ogm_test;

constexpr int kVideo = OGMOutputStream::kVideoGroup;
constexpr int kAudio = OGMOutputStream::kAudioGroup;

// The converted string is a temporary that lives until the end of this statement, so the pointer
// is good for the duration of the call only.
bool Open(OGMOutputStream& out, const std::string& path) {
    return out.Open(Utf16FromUtf8(path).c_str());
}

bool AddVideo(OGMOutputStream& out, double fps) {
    auto* f = new FakeVideoFormat(fps);
    return out.AddStream(kVideo, Make<IKrellVideoFormat>(f).Get());
}

bool AddAudio(OGMOutputStream& out, LONG rate) {
    auto* f = new FakeAudioFormat(rate);
    return out.AddStream(kAudio, Make<IKrellAudioFormat>(f).Get());
}

// The stream is borrowed, not owned, and has to outlive the WriteInterleaved call.
struct Source {
    int group;
    const EncodedStream* stream;
};

// Writes the units of all sources in time-stamp order, as a host that interleaves its calls does.
void WriteInterleaved(OGMOutputStream& out, std::initializer_list<Source> sources) {
    std::vector<std::pair<const Source*, std::size_t>> next;
    std::vector<Source> list(sources);
    // at[i] is the index of the next unwritten unit of source i; a source is finished when it
    // reaches the size of its units.
    std::vector<std::size_t> at(list.size(), 0);
    for (;;) {
        int best = -1;
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (at[i] >= list[i].stream->units.size()) continue;
            // The comparison is strict, so on equal time stamps the source listed first wins: with
            // video listed first, a frame at 40 ms goes out before audio stamped 40 ms.
            if (best < 0 || list[i].stream->units[at[i]].timeStamp <
                                list[static_cast<std::size_t>(best)]
                                    .stream->units[at[static_cast<std::size_t>(best)]]
                                    .timeStamp)
                best = static_cast<int>(i);
        }
        if (best < 0) return;
        auto& s = list[static_cast<std::size_t>(best)];
        const EncodedUnit& u = s.stream->units[at[static_cast<std::size_t>(best)]++];
        auto unit = MakeUnit(u.bytes, u.timeStamp, u.key, s.group == kVideo);
        // A failed ASSERT leaves only this helper, not the calling test, which then goes on to its
        // next statement.
        ASSERT_TRUE(out.WritePacket(s.group, unit.Get()));
    }
}

// What a stream's first page says about it.
struct StreamInfo {
    bool video = false;
    int shift = 0;
    double frameRate = 0;
    int sampleRate = 0;
    // These point into the vector passed to CheckPageStructure. A caller that passes a temporary
    // may use the number of streams afterwards, but must not follow these pointers.
    std::vector<const PageInfo*> pages;
};

// Each byte is widened before the shift, because a byte of 0x80 or more shifted by 24 would not
// fit a signed int.
std::uint32_t Be32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// Converts a granule position to milliseconds. For video the upper part holds the frame number of
// the last key frame and the low bits the frames since then: with shift 6 and 25 fps, 1610 splits
// into 25 and 10, so 35 frames or 1400 ms. Audio positions count samples, so 44100 at 44100 Hz is
// 1000 ms. Pages marked -1 have no time and must be kept out by the caller.
double PageTime(const StreamInfo& s, std::int64_t granule) {
    if (s.video) {
        std::int64_t key = granule >> s.shift;
        std::int64_t delta = granule & ((std::int64_t{1} << s.shift) - 1);
        return static_cast<double>(key + delta) * 1000.0 / s.frameRate;
    }
    return static_cast<double>(granule) * 1000.0 / s.sampleRate;
}

// Checks the page structure of a written file and returns its streams by serial number:
// every beginning-of-stream page first (video first), then header pages, then data pages in time order;
// each stream's pages numbered in file order, only its last page marked end-of-stream.
std::map<std::uint32_t, StreamInfo> CheckPageStructure(const std::vector<PageInfo>& pages) {
    std::map<std::uint32_t, StreamInfo> streams;
    // bosPhase ends for good at the first page that does not begin a stream, and dataSeen never
    // goes back to false, so a late first page or a late header page is noticed anywhere in the
    // file.
    bool bosPhase = true, dataSeen = false, audioBosSeen = false;
    // One value for both streams: the order is checked across the whole file, not within each
    // stream. The start value lies below any real page time.
    double lastTime = -1e300;
    for (const PageInfo& p : pages) {
        if (p.bos) {
            EXPECT_TRUE(bosPhase) << "beginning-of-stream page after other pages";
            EXPECT_FALSE(streams.count(p.serial)) << "serial number used twice";
            StreamInfo info;
            // The size is tested first, since the fields read below reach up to byte 41.
            if (p.body.size() >= 42 && p.body[0] == 0x80 && std::memcmp(&p.body[1], "theora", 6) == 0) {
                info.video = true;
                EXPECT_FALSE(audioBosSeen) << "video must come first";
                info.frameRate = static_cast<double>(Be32(&p.body[22])) / Be32(&p.body[26]);
                // The two bytes hold six bits of quality, five bits of shift, two of pixel format
                // and three reserved. 0x00, 0xC0 is 192, and 192 >> 5 gives a shift of 6.
                info.shift = ((p.body[40] * 256 + p.body[41]) >> 5) & 31;
            } else if (p.body.size() >= 30 && p.body[0] == 1 && std::memcmp(&p.body[1], "vorbis", 6) == 0) {
                audioBosSeen = true;
                // Vorbis stores its numbers little-endian, unlike Theora: 0x44, 0xAC, 0, 0 is
                // 44100.
                info.sampleRate = p.body[12] | p.body[13] << 8 | p.body[14] << 16 | p.body[15] << 24;
            } else {
                ADD_FAILURE() << "unknown stream";
            }
            streams[p.serial] = info;
        } else {
            bosPhase = false;
        }
        auto it = streams.find(p.serial);
        if (it == streams.end()) {
            ADD_FAILURE() << "page of a stream without a first page";
            continue;
        }
        StreamInfo& s = it->second;
        // The count of pages seen so far is the number this page must carry, starting at 0, so a
        // gap, a repeat or a swap shows up here.
        EXPECT_EQ(p.pageNumber, static_cast<long>(s.pages.size())) << "pages of one stream out of order";
        if (!s.pages.empty()) {
            EXPECT_FALSE(s.pages.back()->eos) << "page after the end of its stream";
        }
        s.pages.push_back(&p);
        // A closing page with no body and no packet end may have granule 0 even after data pages;
        // it must not be mistaken for a late header page.
        bool emptyEnd = p.eos && p.packetsEnding == 0 && p.body.empty();
        if (p.granule == 0 && !emptyEnd) {
            EXPECT_FALSE(dataSeen) << "header page after data pages";
        } else if (p.granule != 0 && !p.bos) {
            dataSeen = true;
            // A granule of -1 means that no packet ends on the page. It counts as data but has no
            // time to compare.
            if (p.granule != -1) {
                double t = PageTime(s, p.granule);
                EXPECT_GE(t, lastTime) << "data pages out of time order at page " << p.pageNumber;
                lastTime = t;
            }
        }
    }
    // Only now is the last page of each stream known, so the end-of-stream mark can be required.
    // An earlier mark was caught in the loop when another page followed it.
    for (const auto& [serial, s] : streams) {
        EXPECT_LT(serial, 0x80000000u);
        EXPECT_TRUE(!s.pages.empty() && s.pages.back()->eos) << "stream " << serial << " not ended";
    }
    return streams;
}

// --- Stream set-up ---

TEST(OGMOutputStream, StreamsNeedAVideoOrAudioGroupAndAMatchingFormat) {
    OGMOutputStream out;
    auto video = Make<IKrellVideoFormat>(new FakeVideoFormat(25.0));
    auto audio = Make<IKrellAudioFormat>(new FakeAudioFormat(44100));
    // The format is valid in these three calls, so it is the group alone that causes the refusal;
    // the next two pair a valid group with the wrong kind of format.
    EXPECT_FALSE(out.AddStream(OGMOutputStream::kDataGroup, video.Get()));
    EXPECT_FALSE(out.AddStream(-1, video.Get()));
    EXPECT_FALSE(out.AddStream(3, video.Get()));
    EXPECT_FALSE(out.AddStream(kVideo, audio.Get()));
    EXPECT_FALSE(out.AddStream(kAudio, video.Get()));
    EXPECT_FALSE(out.AddStream(kVideo, nullptr));
    EXPECT_FALSE(out.HasStream(kVideo));
    // The smallest block in the video layout: a 16-bit length of 1, then a one-byte packet. The
    // same block is refused while the group has no stream and accepted once it has one.
    const BYTE block[] = {0, 1, 5};
    EXPECT_FALSE(out.SetCodecPrivate(kVideo, block, sizeof block));
    auto unit = MakeUnit({1}, 0.0);
    EXPECT_FALSE(out.WritePacket(kVideo, unit.Get()));

    EXPECT_TRUE(out.AddStream(kVideo, video.Get()));
    EXPECT_TRUE(out.HasStream(kVideo));
    EXPECT_FALSE(out.HasStream(kAudio));
    EXPECT_TRUE(out.SetCodecPrivate(kVideo, block, sizeof block));
    EXPECT_FALSE(out.SetCodecPrivate(kVideo, block, 0));
    EXPECT_FALSE(out.WritePacket(kVideo, nullptr));
    out.ClearStreams();
    EXPECT_FALSE(out.HasStream(kVideo));
}

TEST(SerialNumbers, TopBitClearedAndNoneRepeated) {
    // With the top bit cleared the first three draws are all 5, which is taken; the fourth becomes
    // 0x7FFFFFFF and is accepted, so the 9 is never drawn.
    std::vector<std::uint32_t> draws{0x80000005u, 5u, 0x00000005u, 0xFFFFFFFFu, 9u};
    std::size_t at = 0;
    auto draw = [&] { return draws[at++]; };
    const std::uint32_t used[] = {5u};
    EXPECT_EQ(NewSerialNumber(used, draw), 0x7FFFFFFFu);
    EXPECT_EQ(at, 4u);  // three draws collided with 5 once the top bit was cleared

    std::set<std::uint32_t> seen;
    // Here the default number source is used. Every number so far is passed in as taken, so a
    // repeat would be the function's failure and not bad luck.
    for (int i = 0; i < 1000; ++i) {
        std::vector<std::uint32_t> taken(seen.begin(), seen.end());
        std::uint32_t s = NewSerialNumber(taken);
        EXPECT_LT(s, 0x80000000u);
        EXPECT_TRUE(seen.insert(s).second);
    }
}

// --- Whole files from real encoders ---

class WrittenFileTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        video25 = new EncodedStream(EncodeTheora(50, 160, 120, 25, 1, 12));
        audio44 = new EncodedStream(EncodeVorbis(44100 * 2, 2, 44100));
    }
    static void TearDownTestSuite() {
        delete video25;
        delete audio44;
    }
    static EncodedStream* video25;
    static EncodedStream* audio44;
    TemporaryFolder dir;
};
EncodedStream* WrittenFileTest::video25 = nullptr;
EncodedStream* WrittenFileTest::audio44 = nullptr;

TEST_F(WrittenFileTest, VideoAndAudioPagesInOrderEveryStreamEnded) {
    std::string path = dir.File("av.ogg");
    OGMOutputStream out;
    ASSERT_TRUE(AddVideo(out, 25.0));
    ASSERT_TRUE(AddAudio(out, 44100));
    ASSERT_TRUE(out.SetCodecPrivate(kVideo, video25->codecPrivate.data(), video25->codecPrivate.size()));
    ASSERT_TRUE(out.SetCodecPrivate(kAudio, audio44->codecPrivate.data(), audio44->codecPrivate.size()));
    ASSERT_TRUE(Open(out, path));
    ASSERT_TRUE(out.WriteHeaders());
    WriteInterleaved(out, {{kVideo, video25}, {kAudio, audio44}});
    ASSERT_TRUE(out.Close());
    EXPECT_FALSE(out.HasFile());

    long trailing = -1;
    auto pages = ReadPages(path, &trailing);
    EXPECT_EQ(trailing, 0);
    auto streams = CheckPageStructure(pages);
    ASSERT_EQ(streams.size(), 2u);
    // The file opens with the video's first page, then the audio's, then the rest of the video headers
    // (comment and setup, ending on a page of their own), then the rest of the audio headers.
    ASSERT_GE(pages.size(), 4u);
    EXPECT_TRUE(streams[pages[0].serial].video);
    EXPECT_FALSE(streams[pages[1].serial].video);
    EXPECT_EQ(pages[2].serial, pages[0].serial);
    EXPECT_EQ(pages[2].granule, 0);
    std::size_t i = 2;
    while (i < pages.size() && pages[i].serial == pages[0].serial) ++i;
    ASSERT_LT(i, pages.size());
    EXPECT_EQ(pages[i].serial, pages[1].serial);
    EXPECT_EQ(pages[i].granule, 0);
    // Both streams interleave: neither stream's data is all at the end.
    int switches = 0;
    for (std::size_t k = 1; k < pages.size(); ++k) switches += pages[k].serial != pages[k - 1].serial;
    EXPECT_GT(switches, 6);
    // The last granule positions tell the full length of each stream.
    for (auto& [serial, s] : streams) {
        if (s.video)
            EXPECT_NEAR(PageTime(s, s.pages.back()->granule), 2000.0, 1e-6);
        else
            EXPECT_EQ(s.pages.back()->granule,
                      static_cast<std::int64_t>(std::llround(audio44->units.back().timeStamp * 44.1)));
    }
}

// A stream that receives no data still ends: its last header page carries the end-of-stream flag. The object
// then serves the next file with new streams.
TEST_F(WrittenFileTest, StreamsWithoutDataEndAndTheObjectServesTheNextFile) {
    OGMOutputStream out;
    for (int round = 0; round < 3; ++round) {
        std::string path = dir.File("headers" + std::to_string(round) + ".ogg");
        ASSERT_TRUE(AddVideo(out, 25.0));
        ASSERT_TRUE(AddAudio(out, 44100));
        ASSERT_TRUE(out.SetCodecPrivate(kVideo, video25->codecPrivate.data(), video25->codecPrivate.size()));
        ASSERT_TRUE(out.SetCodecPrivate(kAudio, audio44->codecPrivate.data(), audio44->codecPrivate.size()));
        ASSERT_TRUE(Open(out, path));
        ASSERT_TRUE(out.WriteHeaders());
        // Round 0: no data at all; round 1: video only; round 2: audio only.
        if (round == 1) WriteInterleaved(out, {{kVideo, video25}});
        if (round == 2) WriteInterleaved(out, {{kAudio, audio44}});
        ASSERT_TRUE(out.Close());
        out.ClearStreams();
        auto streams = CheckPageStructure(ReadPages(path));
        EXPECT_EQ(streams.size(), 2u);
        auto check = RunCommand("oggz-validate '" + path + "'");
        EXPECT_EQ(check.status, 0) << check.output;
        EXPECT_EQ(check.output, "");
        // ffmpeg reads a stream's headers until its first data packet, so a file without any gives it nothing
        // to decode; one stream with data is enough.
        if (round > 0) {
            auto decode = RunCommand("ffmpeg -nostdin -v error -i '" + path + "' -f null -");
            EXPECT_EQ(decode.output, "") << "round " << round;
        }
    }
}

// Packets larger than a page make pages on which no packet ends; they stay in place among their stream's
// pages while the queue orders the streams by time.
TEST(OGMOutputStreamOrder, PagesWithoutPacketEndKeepTheirPlace) {
    TemporaryFolder dir;
    std::string path = dir.File("big.ogg");
    OGMOutputStream out;
    ASSERT_TRUE(AddVideo(out, 25.0));
    ASSERT_TRUE(AddAudio(out, 48000));
    std::vector<BYTE> id(42, 0);
    id[0] = 0x80;
    std::memcpy(&id[1], "theora", 6);
    id[22] = 0, id[25] = 25, id[29] = 1;  // 25/1 fps
    id[40] = 0x00, id[41] = 0xC0;         // shift 6
    std::vector<BYTE> theora{0, 42};
    theora.insert(theora.end(), id.begin(), id.end());
    std::vector<BYTE> vorbis{2, 30, 1};
    std::vector<BYTE> vid(30, 0);
    vid[0] = 1;
    std::memcpy(&vid[1], "vorbis", 6);
    vid[12] = 0x80, vid[13] = 0xBB;  // 48000
    vorbis.insert(vorbis.end(), vid.begin(), vid.end());
    vorbis.insert(vorbis.end(), {3, 5});
    ASSERT_TRUE(out.SetCodecPrivate(kVideo, theora.data(), theora.size()));
    ASSERT_TRUE(out.SetCodecPrivate(kAudio, vorbis.data(), vorbis.size()));
    ASSERT_TRUE(Open(out, path));
    ASSERT_TRUE(out.WriteHeaders());
    for (int i = 0; i < 40; ++i) {
        double t = i * 40.0;
        // libogg breaks a packet over pages only at 255 segments (65025 bytes): every fifth video frame spans
        // three pages, every seventh audio packet two.
        auto frame =
            MakeUnit(std::vector<BYTE>(i % 5 == 0 ? 140000 : 900, static_cast<BYTE>(i)), t, i % 10 == 0);
        ASSERT_TRUE(out.WritePacket(kVideo, frame.Get()));
        auto sound = MakeUnit(std::vector<BYTE>(i % 7 == 0 ? 70000 : 700, 1), t + 40.0, false, false);
        ASSERT_TRUE(out.WritePacket(kAudio, sound.Get()));
    }
    ASSERT_TRUE(out.Close());
    auto pages = ReadPages(path);
    int spanning = 0;
    for (const auto& p : pages) spanning += p.granule == -1;
    EXPECT_GE(spanning, 8);
    CheckPageStructure(pages);
}

TEST(OGMOutputStreamFailures, FullDiskReportsAtCloseWithoutCrashOrLeak) {
    OGMOutputStream out;
    ASSERT_TRUE(AddAudio(out, 44100));
    EncodedStream audio = EncodeVorbis(44100 / 2, 1, 44100);
    ASSERT_TRUE(out.SetCodecPrivate(kAudio, audio.codecPrivate.data(), audio.codecPrivate.size()));
    ASSERT_TRUE(out.Open(u"/dev/full"));
    ASSERT_TRUE(out.WriteHeaders());  // the headers are only buffered yet
    WriteInterleaved(out, {{kAudio, &audio}});
    // Close has to write out the buffered bytes, and this is where the device first refuses them.
    EXPECT_FALSE(out.Close());
    EXPECT_TRUE(out.HasFile());  // the caller may try again
    EXPECT_FALSE(out.Close());
    auto unit = MakeUnit({1, 2}, 5000.0, false, false);
    EXPECT_FALSE(out.WritePacket(kAudio, unit.Get()));  // the stream has ended
    out.ClearStreams();
}

// Past the 10 MiB buffer the disk is written while data flows: the failures inside WritePacket are absorbed
// (the packets are still accepted) and Close reports the file as failed.
TEST(OGMOutputStreamFailures, FullDiskWhileDataFlowsFailsAtClose) {
    OGMOutputStream out;
    ASSERT_TRUE(AddAudio(out, 48000));
    EncodedStream audio = EncodeVorbis(4800, 1, 48000);
    ASSERT_TRUE(out.SetCodecPrivate(kAudio, audio.codecPrivate.data(), audio.codecPrivate.size()));
    ASSERT_TRUE(out.Open(u"/dev/full"));
    ASSERT_TRUE(out.WriteHeaders());
    for (int i = 0; i < 12; ++i) {
        // Twelve packets of 1 MiB exceed the 10 MiB buffer, so a disk write falls due before
        // Close. The content is not valid Vorbis, which does not matter because nothing decodes
        // it.
        auto unit = MakeUnit(std::vector<BYTE>(1 << 20, 0x55), i * 20.0, false, false);
        EXPECT_TRUE(out.WritePacket(kAudio, unit.Get()));
    }
    EXPECT_FALSE(out.Close());
}

// Without a file, Close ends the streams and discards what they hold; that is no failure.
TEST(OGMOutputStreamFailures, OpenFailsInAMissingDirectoryAndCloseStillSucceeds) {
    TemporaryFolder dir;
    OGMOutputStream out;
    ASSERT_TRUE(AddAudio(out, 48000));
    EncodedStream audio = EncodeVorbis(4800, 1, 48000);
    ASSERT_TRUE(out.SetCodecPrivate(kAudio, audio.codecPrivate.data(), audio.codecPrivate.size()));
    EXPECT_FALSE(Open(out, dir.File("missing/x.ogg")));
    EXPECT_FALSE(out.HasFile());
    EXPECT_FALSE(out.Open(nullptr));
    EXPECT_FALSE(out.WriteHeaders());
    WriteInterleaved(out, {{kAudio, &audio}});
    EXPECT_TRUE(out.Close());
}

// --- Files checked by the peers ---

struct FileCase {
    // Becomes part of the generated test name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    int fpsNum, fpsDen;  // 0: no video
    int channels, rate;  // 0: no audio
};

class PeerCheckTest : public testing::TestWithParam<FileCase> {};

// The output options strip the section wrapper and the key, which leaves a bare number. Text that
// is not a number would read as 0, so the exit status is checked as well.
double ProbeNumber(const std::string& args, const std::string& path) {
    auto r = RunCommand("ffprobe -v error " + args + " -of default=nw=1:nk=1 '" + path + "'");
    EXPECT_EQ(r.status, 0) << r.output;
    return std::atof(r.output.c_str());
}

TEST_P(PeerCheckTest, ValidatesAndDecodesCleanly) {
    const FileCase& c = GetParam();
    TemporaryFolder dir;
    std::string path = dir.File("out.ogg");
    const int frames = 60;
    const long samples = c.rate ? static_cast<long>(c.rate) * 2 + 777 : 0;
    std::optional<EncodedStream> video, audio;
    OGMOutputStream out;
    if (c.fpsNum) {
        video = EncodeTheora(frames, 176, 144, c.fpsNum, c.fpsDen, 16);
        ASSERT_EQ(video->units.size(), static_cast<std::size_t>(frames));
        ASSERT_TRUE(AddVideo(out, static_cast<double>(c.fpsNum) / c.fpsDen));
        ASSERT_TRUE(out.SetCodecPrivate(kVideo, video->codecPrivate.data(), video->codecPrivate.size()));
    }
    if (c.rate) {
        audio = EncodeVorbis(samples, c.channels, c.rate);
        ASSERT_TRUE(AddAudio(out, c.rate));
        ASSERT_TRUE(out.SetCodecPrivate(kAudio, audio->codecPrivate.data(), audio->codecPrivate.size()));
    }
    ASSERT_TRUE(Open(out, path));
    ASSERT_TRUE(out.WriteHeaders());
    if (video && audio)
        WriteInterleaved(out, {{kVideo, &*video}, {kAudio, &*audio}});
    else if (video)
        WriteInterleaved(out, {{kVideo, &*video}});
    else
        WriteInterleaved(out, {{kAudio, &*audio}});
    ASSERT_TRUE(out.Close());

    CheckPageStructure(ReadPages(path));
    auto validate = RunCommand("oggz-validate '" + path + "'");
    EXPECT_EQ(validate.status, 0) << validate.output;
    EXPECT_EQ(validate.output, "");
    auto decode = RunCommand("ffmpeg -nostdin -v error -i '" + path + "' -f null -");
    EXPECT_EQ(decode.status, 0);
    EXPECT_EQ(decode.output, "");

    if (video) {
        double frameMs = 1000.0 * c.fpsDen / c.fpsNum;
        EXPECT_EQ(ProbeNumber("-count_frames -select_streams v:0 -show_entries stream=nb_read_frames", path),
                  frames);
        double duration = ProbeNumber("-select_streams v:0 -show_entries stream=duration", path) * 1000.0;
        EXPECT_NEAR(duration, frames * frameMs, frameMs);
    }
    if (audio) {
        // ffmpeg decodes every sample the encoder was given and no more. (The same packets muxed the plain
        // libogg way put a short mono stream's data on one page, which ffmpeg reads as trimming the start:
        // 128 samples fewer.)
        auto count = [](const std::string& file) {
            auto r =
                RunCommand("ffmpeg -nostdin -v error -i '" + file + "' -map 0:a -f s16le -ac 1 - | wc -c");
            return std::atol(r.output.c_str()) / 2;
        };
        EXPECT_EQ(count(path), samples);
        double duration = ProbeNumber("-select_streams a:0 -show_entries stream=duration", path);
        EXPECT_NEAR(duration, static_cast<double>(samples) / c.rate, 0.03);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, PeerCheckTest,
                         testing::Values(FileCase{"Video25", 25, 1, 0, 0},
                                         FileCase{"VideoNtsc", 30000, 1001, 0, 0},
                                         FileCase{"Mono44100", 0, 0, 1, 44100},
                                         FileCase{"Stereo48000", 0, 0, 2, 48000},
                                         FileCase{"Surround48000", 0, 0, 6, 48000},
                                         FileCase{"Video25Stereo44100", 25, 1, 2, 44100},
                                         FileCase{"VideoNtscSurround44100", 30000, 1001, 6, 44100},
                                         FileCase{"VideoNtscMono48000", 30000, 1001, 1, 48000}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
