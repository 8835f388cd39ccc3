// The stream readers take the pages the open-time scan verified without checksumming them again. A page
// that was damaged when the scan ran, bytes the scan had to skip, and a file changed after the scan must
// still never let a damaged packet through, and seeks must land as on the intact file.
#include "ogg_reader/ogm_checked_pages.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "ogg_reader/ogm.h"
#include "ogg_reader/ogm_media_info.h"
#include "tests/ogg_reader/synthetic_ogg.h"

namespace {

TEST(OgmCheckedPages, CoversOnlyAcceptedPagesOfAnUnchangedFile) {
    const std::string path = TempDir() + "/checked_pages_unit.bin";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_NE(fd, -1);
    ASSERT_EQ(::write(fd, "0123456789", 10), 10);

    OgmCheckedPages checked;
    checked.BeginScan(fd, 0);
    checked.Accepted(100);
    checked.Skipped(100, 120);
    checked.Skipped(120, 130);  // merged with the stretch before
    checked.Accepted(300);
    checked.Skipped(300, 310);
    checked.Accepted(500);
    checked.EndScan(fd);

    struct Range {
        std::int64_t begin, end;
        bool covered;
    };
    for (const Range& r :
         {Range{0, 100, true}, Range{90, 101, false}, Range{129, 140, false}, Range{130, 300, true},
          Range{130, 301, false}, Range{310, 500, true}, Range{400, 501, false}, Range{200, 200, false}})
        EXPECT_EQ(checked.Covers(r.begin, r.end), r.covered) << r.begin << ".." << r.end;
    EXPECT_TRUE(checked.Unchanged(fd));

    // A write in place, even one that keeps the size, ends the trust.
    ASSERT_EQ(::pwrite(fd, "x", 1, 3), 1);
    EXPECT_FALSE(checked.Unchanged(fd));
    ::close(fd);
}

TEST(OgmCheckedPages, AFileChangedDuringTheScanCoversNothing) {
    const std::string path = TempDir() + "/checked_pages_changing.bin";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_NE(fd, -1);
    OgmCheckedPages checked;
    checked.BeginScan(fd, 0);
    ASSERT_EQ(::write(fd, "appended", 8), 8);
    checked.Accepted(8);
    checked.EndScan(fd);
    EXPECT_FALSE(checked.Covers(0, 8));
    EXPECT_FALSE(checked.Unchanged(fd));
    ::close(fd);
}

constexpr int kVideo = 1;
constexpr int kAudio = 2;
constexpr int kDataPackets = 40;
constexpr int kKeyInterval = 5;

std::size_t PayloadSize(int d) {
    return 1500 + static_cast<std::size_t>(d) * 397;
}
std::uint8_t Fill(int d) {
    return static_cast<std::uint8_t>(0x40 + d);
}

enum class Damage { None, VideoPageBeforeScan, AudioPageBeforeScan, GarbageBeforeScan, VideoPageAfterScan };

struct Case {
    const char* name;
    Damage damage;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

constexpr int kDamaged = 17;  // the data packet whose page is damaged, or that garbage stands before

struct File {
    SyntheticOgg ogg;
    std::vector<std::size_t> videoPages;  // page numbers of the video data pages
    std::vector<std::size_t> audioPages;
};

// An OGM video stream (one packet per page, a key packet every fifth) interleaved with an OGM audio stream.
void Write(File& f, bool garbage) {
    f.ogg.Page(kVideo, OgmHeader("video", "XVID", 400000, 1, 24, 160, 120), 0);
    f.ogg.Page(kAudio, OgmHeader("audio", "0055", 10000000, 44100, 0, 2, 0), 0);
    for (int serial : {kVideo, kAudio}) f.ogg.Page(serial, OgmComment(), 0);
    for (int d = 0; d < kDataPackets; ++d) {
        if (garbage && d == kDamaged) f.ogg.Garbage(700);
        f.videoPages.push_back(f.ogg.pageOffsets.size());
        f.ogg.Page(kVideo, OgmData(d % kKeyInterval == 0, PayloadSize(d), 2, Fill(d)), d);
        f.audioPages.push_back(f.ogg.pageOffsets.size());
        f.ogg.Page(kAudio, OgmData(true, 900, 2, 0xA0), (d + 1) * 1152);
    }
}

void FlipBodyByte(Bytes& b, std::size_t pageOffset) {
    b[pageOffset + 27 + b[pageOffset + 26] + 300] ^= 0xFF;
}

// The fill bytes of the video packets delivered up to the end, each checked to be the whole packet.
std::vector<int> DeliveredFills(COgm& ogm) {
    std::vector<int> fills;
    for (;;) {
        const BYTE* data = nullptr;
        bool key = false, got = false;
        const std::uint32_t size = ogm.ReadVideoPacket(&data, &key, &got);
        if (!got) break;
        if (size == 0 || !data) continue;
        const int d = data[0] - 0x40;
        EXPECT_TRUE(d >= 0 && d < kDataPackets) << "fill " << int{data[0]};
        if (d < 0 || d >= kDataPackets) continue;
        EXPECT_EQ(size, PayloadSize(d)) << "packet " << d;
        bool uniform = true;
        for (std::uint32_t i = 0; i < size; ++i) uniform = uniform && data[i] == data[0];
        EXPECT_TRUE(uniform) << "packet " << d;
        fills.push_back(d);
    }
    return fills;
}

std::vector<int> Range(int from, int except = -1) {
    std::vector<int> r;
    for (int d = from; d < kDataPackets; ++d)
        if (d != except) r.push_back(d);
    return r;
}

class CheckedPagesReadingTest : public ::testing::TestWithParam<Case> {};

TEST_P(CheckedPagesReadingTest, NoDamagedPacketIsDeliveredAndSeeksLandAsOnTheIntactFile) {
    const Case& c = GetParam();
    File f;
    Write(f, c.damage == Damage::GarbageBeforeScan);
    Bytes& b = f.ogg.bytes;
    const auto videoPage = static_cast<std::size_t>(f.ogg.pageOffsets[f.videoPages[kDamaged]]);
    if (c.damage == Damage::VideoPageBeforeScan) FlipBodyByte(b, videoPage);
    if (c.damage == Damage::AudioPageBeforeScan)
        FlipBodyByte(b, static_cast<std::size_t>(f.ogg.pageOffsets[f.audioPages[kDamaged - 1]]));
    const std::string path = f.ogg.Write(std::string("checked_") + c.name + ".ogg");

    OgmMediaInfo info;
    COgm ogm(info);
    ASSERT_TRUE(ogm.Open(path));
    ASSERT_TRUE(ogm.Parse(nullptr));
    ASSERT_TRUE(ogm.HasVideo());
    if (c.damage == Damage::VideoPageAfterScan) {
        // Changed in place behind the open file, size kept.
        const int fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_NE(fd, -1);
        const std::size_t at = videoPage + 27 + b[videoPage + 26] + 300;
        const BYTE flipped = static_cast<BYTE>(b[at] ^ 0xFF);
        ASSERT_EQ(::pwrite(fd, &flipped, 1, static_cast<off_t>(at)), 1);
        ::close(fd);
    }

    const bool videoLost = c.damage == Damage::VideoPageBeforeScan || c.damage == Damage::VideoPageAfterScan;
    EXPECT_EQ(DeliveredFills(ogm), Range(0, videoLost ? kDamaged : -1));

    // A seek past the damage starts at the key packet before the target, as it does on the intact file.
    const int target = 33;
    ASSERT_TRUE(ogm.SeekVideo(static_cast<std::int64_t>(target) * 400000 + 1));
    const std::vector<int> afterSeek = DeliveredFills(ogm);
    ASSERT_FALSE(afterSeek.empty());
    EXPECT_EQ(afterSeek.front() % kKeyInterval, 0);
    EXPECT_LE(afterSeek.front(), target);
    EXPECT_GT(afterSeek.front(), target - kKeyInterval);
    EXPECT_EQ(afterSeek, Range(afterSeek.front()));
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckedPagesReadingTest,
                         ::testing::Values(Case{"Intact", Damage::None},
                                           Case{"VideoPageDamagedBeforeTheScan", Damage::VideoPageBeforeScan},
                                           Case{"AudioPageDamagedBeforeTheScan", Damage::AudioPageBeforeScan},
                                           Case{"GarbageBeforeTheScan", Damage::GarbageBeforeScan},
                                           Case{"VideoPageDamagedAfterTheScan", Damage::VideoPageAfterScan}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
