// What a seek costs in file reads: Seek and the first ReadVideo read the pages from the key frame before the
// target to the target, and the audio's from its page to the target, wherever the target lies. The files
// are made at run time with frames larger than an Ogg page, so that every key frame begins on a page that
// an earlier packet continues onto, and with many short GOPs, so that a read that walks back through the
// file shows as many GOPs' worth of bytes.
#include <fstream>
#include <sstream>

#include "delivery_test_support.h"
#include "platform/usable_cores.h"
#include "tests/support/command_output.h"

namespace {

// Bytes this process has read from files so far (the kernel's count, /proc/self/io "rchar"); -1 when it
// cannot be read.
long long BytesReadSoFar() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return -1;
}

std::string Quoted(const std::string& s) {
    return "'" + s + "'";
}

constexpr int kSeconds = 12;
constexpr int kFramesPerSecond = 10;
constexpr int kKeyInterval = 12;

// Noise at 10 fps, a key frame every 12 frames, with a tone: 320x240 Theora/Vorbis from ffmpeg ("ogg"), or
// 480x360 MPEG-4 video and MP3 in an OGM file from ogmmerge ("ogm"), or that video with B-pictures and no
// audio ("ogm_bframes"), or with every frame a key frame ("ogm_intra"). Frames are 70-100 KB, more than a
// page holds (except those of "ogm_intra"). `lengthSeconds` and `keyInterval` (frames) change the length and
// the key frame interval.
std::string MakeNoiseFile(const std::string& kind, int lengthSeconds = kSeconds,
                          int keyInterval = kKeyInterval) {
    const std::string base = WorkDir() + "/seek_cost_" + kind;
    const std::string ff = "ffmpeg -v quiet -nostdin -y ";
    const std::string seconds = std::to_string(lengthSeconds);
    const std::string video =
        "-f lavfi -i 'testsrc=size=" + std::string(kind == "ogg" ? "320x240" : "480x360") +
        ":rate=" + std::to_string(kFramesPerSecond) + ":duration=" + seconds + ",noise=alls=40:allf=t' ";
    const std::string audio = "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=" + seconds + " ";
    const std::string gop =
        "-g " + std::to_string(keyInterval) + " -keyint_min " + std::to_string(keyInterval) + " ";
    std::string make, made;
    if (kind == "ogm_bframes") {
        // Two B-pictures between the others, in open groups of pictures: the two that follow each key frame
        // in decode order are shown before it. Key frames only where the group ends.
        made = base + ".ogm";
        make = ff + video + "-an -c:v mpeg4 -vtag XVID -bf 2 -q:v 1 -sc_threshold 1000000000 " + gop +
               Quoted(base + ".avi") + " && ogmmerge -q -o " + Quoted(made) + " " + Quoted(base + ".avi") +
               " >/dev/null 2>&1";
    } else if (kind == "ogm_intra") {
        made = base + ".ogm";
        make = ff + video + "-an -c:v mpeg4 -vtag XVID -g 1 -q:v 5 " + Quoted(base + ".avi") +
               " && ogmmerge -q -o " + Quoted(made) + " " + Quoted(base + ".avi") + " >/dev/null 2>&1";
    } else if (kind == "ogg") {
        made = base + ".ogg";
        make = ff + video + audio + "-c:v libtheora -q:v 10 " + gop + "-c:a libvorbis -ac 1 " + Quoted(made);
    } else {
        made = base + ".ogm";
        make = ff + video + "-an -c:v mpeg4 -vtag XVID -bf 0 -q:v 1 " + gop + Quoted(base + ".avi") + " && " +
               ff + audio + "-c:a libmp3lame -b:a 64k " + Quoted(base + ".mp3") + " && ogmmerge -q -o " +
               Quoted(made) + " " + Quoted(base + ".avi") + " " + Quoted(base + ".mp3") + " >/dev/null 2>&1";
    }
    return CommandOutput(make + " && echo ok").find("ok") != std::string::npos ? made : "";
}

std::uint64_t FileSize(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return in ? static_cast<std::uint64_t>(in.tellg()) : 0;
}

class SeekCost : public ::testing::TestWithParam<const char*> {};

TEST_P(SeekCost, BytesReadBySeekAndFirstFrameDifferByLessThanOneGopOverTheFile) {
    ASSERT_GE(BytesReadSoFar(), 0) << "no /proc/self/io";
    const std::string path = MakeNoiseFile(GetParam());
    ASSERT_FALSE(path.empty()) << "ffmpeg or ogmmerge failed";
    const std::uint64_t size = FileSize(path);
    constexpr int kFrames = kSeconds * kFramesPerSecond;
    // The bytes of an average GOP, audio included.
    const double gopBytes = static_cast<double>(size) * kKeyInterval / kFrames;
    ASSERT_GT(gopBytes / kKeyInterval, 65025.0) << "frames must be larger than a page";

    ComPtr<IOGMFile3> c = OpenComponent(path);
    ASSERT_TRUE(c);
    double duration = 0.0;
    c->get_videoDuration(&duration);
    ASSERT_NEAR(duration, kSeconds * 1000.0, 100.0);
    std::ostringstream costs;
    double least = 0.0, most = 0.0;
    for (const double share : {0.01, 0.5, 0.99, 0.5, 0.01}) {
        const double target = share * duration;
        const long long before = BytesReadSoFar();
        ASSERT_EQ(c->Seek(target), S_OK);
        ComPtr<IUnknown> frame;
        ASSERT_EQ(c->ReadVideo(frame.ReleaseAndGetAddressOf()), S_OK);
        const auto bytes = static_cast<double>(BytesReadSoFar() - before);
        ASSERT_TRUE(frame) << target;
        EXPECT_NEAR(Describe(frame.Get()).timeStamp, target, 1e-6);
        costs << target << " ms: " << bytes << " bytes; ";
        least = least == 0.0 ? bytes : std::min(least, bytes);
        most = std::max(most, bytes);
    }
    EXPECT_LE(most - least, gopBytes) << costs.str() << "one GOP: " << gopBytes;
    // Neither the first seek nor the last reads more than a GOP and a key frame's page span beyond it.
    EXPECT_LE(most, 2.0 * gopBytes) << costs.str();
}

INSTANTIATE_TEST_SUITE_P(Files, SeekCost, ::testing::Values("ogg", "ogm"));

// A seek into a stream of B-pictures settles the times at its target from the key frame it lands on (or,
// for a picture shown before that key frame, from the one before), never by walking back through earlier
// groups of pictures: near the end of the file, Seek and the first ReadVideo read at most two groups' worth,
// on a component that has read nothing before as on one that has sought before. The targets are the key
// frame's two leading pictures, the key frame, the two pictures after it, the middle and the end of its
// group. The groups are of 4 s, long against the few pictures a decoder's frame threads hold back, as a
// film's are.
TEST(SeekCostBFrames, SeekNearTheEndReadsAtMostTwoGroupsOfPictures) {
    ASSERT_GE(BytesReadSoFar(), 0) << "no /proc/self/io";
    constexpr int kLength = 40, kGroup = 40;
    const std::string path = MakeNoiseFile("ogm_bframes", kLength, kGroup);
    ASSERT_FALSE(path.empty()) << "ffmpeg or ogmmerge failed";
    constexpr int kFrames = kLength * kFramesPerSecond;
    const double gopBytes = static_cast<double>(FileSize(path)) * kGroup / kFrames;
    constexpr double kFrameMs = 1000.0 / kFramesPerSecond;
    // The group of pictures two before the last; its key frame is shown at the group's first slot.
    constexpr int kFirstSlot = kFrames - 3 * kGroup;
    ComPtr<IOGMFile3> reused = OpenComponent(path);
    ASSERT_TRUE(reused);
    for (const bool fresh : {true, false}) {
        for (const int offset : {-2, -1, 0, 1, 2, kGroup / 2, kGroup - 1}) {
            const double target = (kFirstSlot + offset) * kFrameMs;
            SCOPED_TRACE("Seek(" + std::to_string(target) + ")" +
                         (fresh ? " on a component just opened" : ""));
            ComPtr<IOGMFile3> c = fresh ? OpenComponent(path) : reused;
            ASSERT_TRUE(c);
            const long long before = BytesReadSoFar();
            ASSERT_EQ(c->Seek(target), S_OK);
            ComPtr<IUnknown> frame;
            ASSERT_EQ(c->ReadVideo(frame.ReleaseAndGetAddressOf()), S_OK);
            const auto bytes = static_cast<double>(BytesReadSoFar() - before);
            ASSERT_TRUE(frame);
            EXPECT_NEAR(Describe(frame.Get()).timeStamp, target, 1e-6);
            EXPECT_LE(bytes, 2.0 * gopBytes) << "one group of pictures: " << gopBytes << " bytes";
        }
    }
}

// Where every frame is a key frame, a seek decodes the picture at its target only: the decoder is not fed
// the packets its frame threads would wait for, and the packet after the target's is read for the start of
// the next picture, which ends the one at the target, and held back undecoded. That holds for a target at a
// picture's start and within a picture, over seeks in turn on one component, each followed by one ReadVideo;
// reading on gives the next pictures. The decoder knows that the stream has no pictures to reorder once it
// has given its first picture: the file's first frame is read before. Single-threaded, the decoder holds
// nothing back and the picture after the target is decoded.
TEST(SeekCostKeyFrames, SeekReadsThePacketsOfTwoPicturesAndDecodesOne) {
    const std::string path = MakeNoiseFile("ogm_intra");
    ASSERT_FALSE(path.empty()) << "ffmpeg or ogmmerge failed";
    SessionUnderTest s;
    ASSERT_EQ(s.Open(path), S_OK);
    ComPtr<IUnknown> first;
    ASSERT_EQ(s->ReadVideo(first.ReleaseAndGetAddressOf()), S_OK);
    constexpr double kFrameMs = 1000.0 / kFramesPerSecond;
    constexpr int kFrames = kSeconds * kFramesPerSecond;
    for (int frame = kFrames - 3; frame > 0; frame -= 7) {
        for (const double within : {0.0, 0.5}) {
            const double target = (frame + within) * kFrameMs;
            SCOPED_TRACE("Seek(" + std::to_string(target) + ")");
            const std::uint64_t before = s->VideoPacketsRead();
            ASSERT_EQ(s->Seek(target), S_OK);
            ComPtr<IUnknown> picture;
            ASSERT_EQ(s->ReadVideo(picture.ReleaseAndGetAddressOf()), S_OK);
            ASSERT_TRUE(picture);
            const FrameInfo info = Describe(picture.Get());
            EXPECT_NEAR(info.timeStamp, target, 1e-6);
            EXPECT_NEAR(info.timeStamp + info.duration, (frame + 1) * kFrameMs, 1e-6);
            EXPECT_LE(s->VideoPacketsRead() - before, 2u);
            EXPECT_EQ(s->VideoPacketHeldBack(), UsableCores() > 1);
        }
    }
    // Reading on from the last seek (within frame 5): the held packet's picture, then the one after it.
    static_assert((kFrames - 3) % 7 == 5);
    for (int next = 6; next <= 7; ++next) {
        ComPtr<IUnknown> picture;
        ASSERT_EQ(s->ReadVideo(picture.ReleaseAndGetAddressOf()), S_OK);
        ASSERT_TRUE(picture);
        EXPECT_NEAR(Describe(picture.Get()).timeStamp, next * kFrameMs, 1e-6);
    }
}

}  // namespace
