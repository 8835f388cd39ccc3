// The damage report of the scan: a fixture damaged in one way (a flipped byte, junk between pages, a cut in
// its last page, a wild granule) reports exactly that damage, at its offset, in the sequential and the
// parallel scan alike, and again when the index cache gives the scan's results back; every sound fixture
// reports none.
#include "ogg_reader/ogm_damage_report.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/ogg_structure/ogg_pages.h"
#include "ogg_reader/index_cache_folder.h"
#include "ogg_reader/ogm.h"
#include "ogg_reader/ogm_media_info.h"

namespace {

using Kind = OgmDamageReport::Kind;

OggBytes ReadFixture(const std::string& name) {
    std::ifstream in(std::string(KRELL_FIXTURE_DIR) + "/" + name, std::ios::binary);
    return OggBytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Page {
    std::size_t offset, length;
    std::uint32_t serial;
};

// The pages of a sound file, as they lie.
std::vector<Page> Pages(const OggBytes& bytes) {
    std::vector<Page> pages;
    for (std::size_t pos = 0; pos + 27 <= bytes.size();) {
        std::size_t length = 27 + bytes[pos + 26];
        for (std::size_t i = 0; i < bytes[pos + 26]; ++i) length += bytes[pos + 27 + i];
        const std::uint32_t serial = bytes[pos + 14] | bytes[pos + 15] << 8 | bytes[pos + 16] << 16 |
                                     static_cast<std::uint32_t>(bytes[pos + 17]) << 24;
        pages.push_back(Page{pos, length, serial});
        pos += length;
    }
    return pages;
}

std::string WriteTemp(const OggBytes& bytes, const std::string& name) {
    const std::string path = ::testing::TempDir() + "/" + std::to_string(::getpid()) + "-" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

struct Scan {
    bool parsed = false;
    bool restored = false;
    OgmDamageReport damage;
    std::uint64_t duration = 0;
    std::uint32_t audioTracks = 0;
    std::size_t skippedStreams = 0;
};

Scan ScanFile(const std::string& path, OggScanOptions::Mode mode, const std::string& cacheFolder = {}) {
    OgmMediaInfo info;
    COgm ogm(info);
    ogm.SetScanOptions(OggScanOptions{mode, 2, 4096});
    if (!cacheFolder.empty()) ogm.SetIndexCache(OgmIndexCache(IndexCacheFolder(cacheFolder)));
    Scan s;
    s.parsed = ogm.Open(path) && ogm.Parse(nullptr);
    s.restored = ogm.RestoredFromIndexCache();
    s.damage = ogm.Damage();
    s.duration = info.GetDuration();
    s.audioTracks = info.GetAudioTrackCount();
    s.skippedStreams = info.GetSkippedStreams().size();
    return s;
}

struct Expected {
    Kind kind;
    std::int64_t offset;
    std::int64_t serial;
    std::int64_t amount;
};

struct Variant {
    const char* name;
    OggBytes bytes;
    std::vector<Expected> entries;
};

// The damaged variants of one fixture with what each must report.
std::vector<Variant> Variants(const OggBytes& clean) {
    const std::vector<Page> pages = Pages(clean);
    std::vector<Variant> variants;
    const Page& middle = pages[pages.size() / 2];

    OggBytes flipped = clean;
    flipped[middle.offset + middle.length - 1] ^= 0x5A;
    variants.push_back(
        {"a flipped byte",
         flipped,
         {{Kind::Checksum, std::int64_t(middle.offset), middle.serial, std::int64_t(middle.length)}}});

    OggBytes junk = clean;
    const OggBytes filler(300, 'x');
    junk.insert(junk.begin() + static_cast<std::ptrdiff_t>(middle.offset), filler.begin(), filler.end());
    variants.push_back({"junk between pages", junk, {{Kind::Junk, std::int64_t(middle.offset), -1, 300}}});

    const Page& last = pages.back();
    const OggBytes cut(clean.begin(),
                       clean.begin() + static_cast<std::ptrdiff_t>(last.offset + last.length / 2));
    variants.push_back(
        {"a cut in the last page",
         cut,
         {{Kind::CutShort, std::int64_t(last.offset), last.serial, std::int64_t(last.length / 2)}}});

    // A granule an hour on, on a data page of the video in the middle of the file, with its checksum made
    // anew: the granule check undoes it when the next page comes back in line.
    OggFileLayout layout = OggFileLayout::Split(clean.data(), clean.size());
    const std::uint32_t videoSerial = layout.Page(0).serial;
    std::size_t wild = 0, seen = 0;
    for (std::size_t i = 0; i < layout.PageCount(); ++i)
        if (layout.Page(i).serial == videoSerial && layout.Page(i).granule > 0 && ++seen == 5) wild = i;
    layout.Page(wild).granule += std::int64_t{90000};
    std::size_t wildOffset = 0;
    for (std::size_t i = 0; i < wild; ++i) wildOffset = pages[i + 1].offset;
    variants.push_back({"a wild granule",
                        layout.Join(),
                        {{Kind::GranuleNotTaken, std::int64_t(wildOffset), videoSerial, 1}}});

    // The file twice over: its first stream begins again under its own serial, and nothing from there is
    // read.
    OggBytes twice = clean;
    twice.insert(twice.end(), clean.begin(), clean.end());
    variants.push_back({"the file twice over",
                        twice,
                        {{Kind::SerialReused, std::int64_t(clean.size()), pages.front().serial,
                          std::int64_t(clean.size())}}});
    return variants;
}

TEST(OgmDamageReport, EachDamageIsReportedWithItsKindAndOffset) {
    for (const char* fixture : {"ogm_xvid_mp3_srt.ogm", "theora_vorbis.ogg"}) {
        for (const Variant& v : Variants(ReadFixture(fixture))) {
            const std::string path = WriteTemp(v.bytes, "damage.ogg");
            for (const auto mode : {OggScanOptions::Mode::Sequential, OggScanOptions::Mode::Parallel}) {
                SCOPED_TRACE(testing::Message()
                             << fixture << ", " << v.name << ", mode " << static_cast<int>(mode));
                const Scan s = ScanFile(path, mode);
                ASSERT_TRUE(s.parsed);
                const auto& entries = s.damage.Entries();
                ASSERT_EQ(entries.size(), v.entries.size());
                for (std::size_t i = 0; i < entries.size(); ++i) {
                    EXPECT_EQ(entries[i].kind, v.entries[i].kind);
                    EXPECT_EQ(entries[i].offset, v.entries[i].offset);
                    EXPECT_EQ(entries[i].serial, v.entries[i].serial);
                    EXPECT_EQ(entries[i].amount, v.entries[i].amount);
                    const OgmDamageReport::Total& total = s.damage.TotalOf(v.entries[i].kind);
                    EXPECT_EQ(total.count, 1);
                    EXPECT_EQ(total.amount, v.entries[i].amount);
                }
            }
            std::remove(path.c_str());
        }
    }
}

// A beginning-of-stream page written twice, before its stream has gone on, is no stream beginning again: the
// copy is passed over and the file reads as it does whole (the file twice over is one of the Variants).
TEST(OgmDamageReport, ABeginningOfStreamPageWrittenTwiceIsPassedOver) {
    const OggBytes clean = ReadFixture("theora_vorbis.ogg");
    const std::vector<Page> pages = Pages(clean);
    OggBytes twice(clean.begin(), clean.begin() + static_cast<std::ptrdiff_t>(pages[1].offset));
    twice.insert(twice.end(), clean.begin(), clean.end());  // the Theora page again, then the whole file
    const std::string path = WriteTemp(twice, "bos-twice.ogg");
    const std::string wholePath = WriteTemp(clean, "bos-once.ogg");
    const Scan whole = ScanFile(wholePath, OggScanOptions::Mode::Sequential);
    for (const auto mode : {OggScanOptions::Mode::Sequential, OggScanOptions::Mode::Parallel}) {
        const Scan s = ScanFile(path, mode);
        ASSERT_TRUE(s.parsed);
        EXPECT_TRUE(s.damage.Empty());
        EXPECT_EQ(s.duration, whole.duration);
        EXPECT_GT(s.duration, 0u);
        EXPECT_EQ(s.audioTracks, 1u);
        EXPECT_EQ(s.skippedStreams, 0u);
    }
    std::remove(path.c_str());
    std::remove(wholePath.c_str());
}

TEST(OgmDamageReport, EntriesAreBoundedWhileTotalsCountAll) {
    // 200 damaged copies of a page put in before the middle page: far more checksum failures than entries
    // kept.
    const OggBytes clean = ReadFixture("ogm_xvid_mp3_srt.ogm");
    const std::vector<Page> pages = Pages(clean);
    const Page& middle = pages[pages.size() / 2];
    OggBytes damaged(clean.begin() + static_cast<std::ptrdiff_t>(middle.offset),
                     clean.begin() + static_cast<std::ptrdiff_t>(middle.offset + middle.length));
    damaged.back() ^= 1;
    OggBytes bytes(clean.begin(), clean.begin() + static_cast<std::ptrdiff_t>(middle.offset));
    const std::int64_t copies = 200;
    for (std::int64_t i = 0; i < copies; ++i) bytes.insert(bytes.end(), damaged.begin(), damaged.end());
    bytes.insert(bytes.end(), clean.begin() + static_cast<std::ptrdiff_t>(middle.offset), clean.end());
    const std::string path = WriteTemp(bytes, "damage-many.ogg");
    const Scan s = ScanFile(path, OggScanOptions::Mode::Sequential);
    std::remove(path.c_str());
    ASSERT_TRUE(s.parsed);
    ASSERT_EQ(s.damage.Entries().size(), OgmDamageReport::kMaxEntries);
    EXPECT_EQ(s.damage.TotalOf(Kind::Checksum).count, copies);
    EXPECT_EQ(s.damage.TotalOf(Kind::Checksum).amount, copies * static_cast<std::int64_t>(middle.length));
    for (std::size_t i = 0; i < s.damage.Entries().size(); ++i)
        EXPECT_EQ(s.damage.Entries()[i].offset, static_cast<std::int64_t>(middle.offset + i * middle.length));
    for (const Kind other : {Kind::Junk, Kind::GranuleNotTaken, Kind::CutShort})
        EXPECT_EQ(s.damage.TotalOf(other).count, 0);
}

TEST(OgmDamageReport, EverySoundFixtureReportsNone) {
    std::size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(KRELL_FIXTURE_DIR)) {
        const std::string ext = e.path().extension().string();
        if (ext != ".ogg" && ext != ".ogm") continue;
        // Damaged as users' files are: a stream begins again under its serial (tested with the variants).
        if (e.path().filename() == "theora_three_copies.ogg") continue;
        SCOPED_TRACE(e.path().filename().string());
        for (const auto mode : {OggScanOptions::Mode::Sequential, OggScanOptions::Mode::Parallel}) {
            const Scan s = ScanFile(e.path().string(), mode);
            if (!s.parsed) continue;
            EXPECT_TRUE(s.damage.Empty()) << OgmDamageReport::Describe(s.damage.Entries().front());
            EXPECT_EQ(s.damage, OgmDamageReport{});
        }
        ++files;
    }
    EXPECT_GT(files, 20u);
}

TEST(OgmDamageReport, TheIndexCacheGivesTheSameReport) {
    const std::string folder = ::testing::TempDir() + "/" + std::to_string(::getpid()) + "-damage-cache";
    std::filesystem::remove_all(folder);
    for (const Variant& v : Variants(ReadFixture("ogm_xvid_mp3_srt.ogm"))) {
        SCOPED_TRACE(v.name);
        const std::string path =
            WriteTemp(v.bytes, std::string("cached-") + std::to_string(v.bytes.size()) + ".ogg");
        // The cache keeps no entry of a file changed so shortly before its scan.
        const timespec anHourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), anHourAgo, 0), 0);
        const Scan scanned = ScanFile(path, OggScanOptions::Mode::Sequential, folder);
        const Scan again = ScanFile(path, OggScanOptions::Mode::Sequential, folder);
        std::remove(path.c_str());
        ASSERT_TRUE(scanned.parsed && again.parsed);
        EXPECT_FALSE(scanned.damage.Empty());
        EXPECT_FALSE(scanned.restored);
        EXPECT_TRUE(again.restored);
        EXPECT_EQ(again.damage, scanned.damage);
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
