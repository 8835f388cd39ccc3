// A wild granule (the largest value, an hour ahead, -2) on any one data page of a real file leaves the
// catalogue as the clean file has it: every page index time of every stream, the start offset and the
// durations, but for the stream whose last page it is, whose duration then stays within one packet.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>

#include "fuzz/ogg_structure/ogg_pages.h"
#include "ogg_reader/ogm.h"
#include "ogg_reader/ogm_media_info.h"
#include "tests/ogg_reader/synthetic_ogg.h"

namespace {

struct Catalogue {
    bool parsed = false;
    std::int64_t startOffset = 0;
    std::map<std::int32_t, std::vector<std::int64_t>> pageTimes;
    std::vector<std::uint64_t> durations;  // video, then each audio track, then each text track
};

Catalogue ScanBytes(const OggBytes& bytes) {
    const std::string path = TempDir() + "/wild_granule.ogg";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    OgmMediaInfo info;
    COgm ogm(info);
    Catalogue c;
    c.parsed = ogm.Open(path) && ogm.Parse(nullptr);
    std::remove(path.c_str());
    c.startOffset = ogm.StartOffset();
    for (const auto& [serial, pages] : ogm.PageIndex())
        for (const OgmPageIndexEntry& p : pages) c.pageTimes[serial].push_back(p.time);
    c.durations.push_back(info.GetDuration());
    for (std::uint32_t i = 0; i < info.GetAudioTrackCount(); ++i)
        c.durations.push_back(info.GetAudioDuration(i));
    for (std::uint32_t i = 0; i < info.GetTextTrackCount(); ++i)
        c.durations.push_back(info.GetTextDuration(i));
    return c;
}

TEST(WildGranuleScan, OneWildDataPageLeavesTheCatalogueOfTheCleanFile) {
    struct FileCase {
        const char* fixture;
        // Per serial: the catalogue entry of its duration and an hour in its granule units.
        std::map<std::uint32_t, std::pair<std::size_t, std::int64_t>> streams;
        std::vector<std::uint64_t> lastPageSlack;  // per duration entry: one frame or packet (100 ns)
    };
    const FileCase files[] = {
        {"theora_vorbis.ogg",
         {{0, {0, std::int64_t{90000} << 6}}, {1, {1, std::int64_t{44100} * 3600}}},
         {400000, 1024 * 10000000ull / 44100}},
        {"ogm_xvid_pcm.ogm",
         {{0, {0, 90000}}, {1, {1, std::int64_t{22050} * 3600}}},
         {400000, 1378 * 10000000ull / 22050}},
        // Video, MP3 (1152 samples a packet) and a subtitle track timed by the video.
        {"ogm_xvid_mp3_srt.ogm",
         {{0, {0, 90000}}, {1, {1, std::int64_t{44100} * 3600}}},
         {400000, 1152 * 10000000ull / 44100, 40}},
    };
    for (const FileCase& f : files) {
        std::ifstream in(std::string(KRELL_FIXTURE_DIR) + "/" + f.fixture, std::ios::binary);
        const OggBytes clean{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const Catalogue want = ScanBytes(clean);
        ASSERT_TRUE(want.parsed) << f.fixture;
        OggFileLayout layout = OggFileLayout::Split(clean.data(), clean.size());
        std::map<std::uint32_t, std::size_t> lastPage;
        for (std::size_t i = 0; i < layout.PageCount(); ++i) lastPage[layout.Page(i).serial] = i;
        for (std::size_t i = 0; i < layout.PageCount(); ++i) {
            OggPageRecord& page = layout.Page(i);
            const auto stream = f.streams.find(page.serial);
            if (stream == f.streams.end() || page.granule <= 0) continue;
            const std::int64_t granule = page.granule;
            for (const std::int64_t wild : {std::numeric_limits<std::int64_t>::max(),
                                            granule + stream->second.second, std::int64_t{-2}}) {
                SCOPED_TRACE(testing::Message() << f.fixture << ", page " << i << " granule " << wild);
                page.granule = wild;
                const Catalogue got = ScanBytes(layout.Join());
                page.granule = granule;
                ASSERT_TRUE(got.parsed);
                EXPECT_EQ(got.startOffset, want.startOffset);
                EXPECT_EQ(got.pageTimes, want.pageTimes);
                ASSERT_EQ(got.durations.size(), want.durations.size());
                for (std::size_t d = 0; d < want.durations.size(); ++d) {
                    const bool own = d == stream->second.first && i == lastPage[page.serial];
                    const double slack = own ? static_cast<double>(f.lastPageSlack[d]) : 0.0;
                    EXPECT_NEAR(static_cast<double>(got.durations[d]), static_cast<double>(want.durations[d]),
                                slack)
                        << "duration " << d;
                }
            }
        }
    }
}

}  // namespace
