// One damaged or hostile granule on a data page (the largest value, half of it, an hour ahead, back to an
// earlier page's, -2) on the first data page, a middle one or the last page of a stream: the durations stay
// within one frame or packet of the clean file's, and every seek lands on the pictures and audio it lands on
// in the clean file.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>

#include "delivery_test_support.h"
#include "fuzz/ogg_structure/ogg_pages.h"

namespace {

OggBytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return OggBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Landing {
    SeekedPictures pictures;
    std::string audio;  // the first 30 ms after the seek
};

struct Outcome {
    double videoDuration = -1.0, audioDuration = -1.0;
    std::vector<Landing> landings;
};

// One Vorbis packet of the theora_vorbis fixture's mono 16-bit audio (1024 samples).
constexpr std::size_t kMostBytesPastTheEnd = 1024 * 2;

const std::vector<double> kTargets = {1800, 1000, 1555, 470, 0, 1234.5, 1990, 700, 40, 1960};

Outcome Exercise(const std::string& path) {
    Outcome o;
    ComPtr<IOGMFile3> c = OpenComponent(path);
    if (!c) return o;
    c->get_videoDuration(&o.videoDuration);
    c->get_audioDuration(&o.audioDuration);
    for (const double t : kTargets) {
        Landing l{SeekAndReadTwo(c.Get(), t), {}};
        ComPtr<IUnknown> item;
        if (c->ReadAudio(30, item.ReleaseAndGetAddressOf()) == S_OK && item) {
            const AudioInfo a = DescribeAudio(item.Get());
            l.audio.assign(a.samples.begin(), a.samples.end());
        }
        o.landings.push_back(l);
    }
    return o;
}

struct StreamCase {
    std::uint32_t serial;
    std::int64_t hour;  // an hour in the stream's granule units
};

struct FileCase {
    const char* fixture;
    std::vector<StreamCase> streams;
    double frameMs;   // one video frame
    double packetMs;  // the longest audio packet; 0 without audio
};

TEST(WildDataPageGranule, DurationsAndSeeksStayThoseOfTheCleanFile) {
    const std::vector<FileCase> files = {
        // MPEG-4 video at 25 fps and 16-bit PCM at 22050 Hz in packets of 1378 samples.
        {"ogm_xvid_pcm.ogm", {{0, 25 * 3600}, {1, 22050 * 3600}}, 40.0, 1378 / 22.05},
        // H.264 alone: nothing else in the file to bound its last page.
        {"ogm_h264.ogm", {{0, 25 * 3600}}, 40.0, 0.0},
        // Theora at 25 fps (granule shift 6) and Vorbis at 44100 Hz in blocks of up to 2048 samples.
        {"theora_vorbis.ogg",
         {{0, std::int64_t{25 * 3600} << 6}, {1, std::int64_t{44100} * 3600}},
         40.0,
         1024 / 44.1},
    };
    for (const FileCase& f : files) {
        const OggBytes clean = ReadFile(Fixture(f.fixture));
        OggFileLayout layout = OggFileLayout::Split(clean.data(), clean.size());
        const Outcome want = Exercise(Fixture(f.fixture));
        ASSERT_GT(want.videoDuration, 1900.0) << f.fixture;
        ASSERT_GT(want.audioDuration, f.packetMs > 0 ? 1900.0 : -1.0) << f.fixture;
        ASSERT_EQ(want.landings.size(), kTargets.size());
        for (const StreamCase& s : f.streams) {
            std::vector<std::size_t> data;  // the stream's pages that time packets
            for (std::size_t i = 0; i < layout.PageCount(); ++i)
                if (layout.Page(i).serial == s.serial && layout.Page(i).granule > 0) data.push_back(i);
            ASSERT_GE(data.size(), 5u) << f.fixture;
            const struct {
                const char* name;
                std::size_t index;  // in `data`
            } where[] = {{"first data page", 0},
                         {"middle data page", data.size() / 2},
                         {"last page", data.size() - 1}};
            for (const auto& w : where) {
                OggPageRecord& page = layout.Page(data[w.index]);
                const std::int64_t granule = page.granule;
                const struct {
                    const char* name;
                    std::int64_t granule;
                    bool applies;
                } values[] = {
                    {"largest", std::numeric_limits<std::int64_t>::max(), true},
                    {"half the largest", std::numeric_limits<std::int64_t>::max() / 2, true},
                    {"an hour ahead", granule + s.hour, true},
                    {"back to the first data page's", layout.Page(data[0]).granule, w.index > 1},
                    {"-2", -2, true},
                };
                for (const auto& v : values) {
                    if (!v.applies) continue;
                    SCOPED_TRACE(testing::Message() << f.fixture << ", stream " << s.serial << ", " << w.name
                                                    << " (page " << data[w.index] << "), granule " << v.name);
                    const std::string path = WorkDir() + "/wild_granule_" + f.fixture;
                    page.granule = v.granule;
                    const OggBytes wild = layout.Join();
                    page.granule = granule;
                    std::ofstream(path, std::ios::binary)
                        .write(reinterpret_cast<const char*>(wild.data()),
                               static_cast<std::streamsize>(wild.size()));
                    const Outcome got = Exercise(path);
                    std::remove(path.c_str());
                    EXPECT_NEAR(got.videoDuration, want.videoDuration, f.frameMs);
                    EXPECT_NEAR(got.audioDuration, want.audioDuration, f.packetMs);
                    ASSERT_EQ(got.landings.size(), kTargets.size());
                    for (std::size_t i = 0; i < kTargets.size(); ++i) {
                        const Landing& g = got.landings[i];
                        const Landing& w = want.landings[i];
                        EXPECT_FALSE(g.pictures.picture.empty()) << "Seek(" << kTargets[i] << ")";
                        EXPECT_EQ(g.pictures, w.pictures) << "Seek(" << kTargets[i] << ")";
                        // A Vorbis stream's end is cut at its last page's granule: with that granule wild,
                        // the last packet is given whole, so audio that reaches the end may run on by up
                        // to one packet. The samples the clean file gives come first all the same.
                        EXPECT_EQ(g.audio.compare(0, w.audio.size(), w.audio), 0)
                            << "Seek(" << kTargets[i] << ")";
                        EXPECT_LE(g.audio.size(), w.audio.size() + kMostBytesPastTheEnd)
                            << "Seek(" << kTargets[i] << ")";
                    }
                }
            }
        }
    }
}

}  // namespace
