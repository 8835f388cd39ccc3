// Junk in a file (zeros between two pages, a run of capture patterns in front of the first page) is passed
// over by the scan; seeks behind it land on exactly the pictures they land on in the clean file.
#include <ogg/ogg.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "delivery_test_support.h"

namespace {

using Bytes = std::vector<char>;

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Offsets of the pages of a clean file.
std::vector<std::size_t> PageOffsets(const Bytes& file) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(file.size()));
    std::copy(file.begin(), file.end(), buffer);
    ogg_sync_wrote(&sync, static_cast<long>(file.size()));
    std::vector<std::size_t> offsets;
    std::size_t at = 0;
    ogg_page page;
    long r;
    while ((r = ogg_sync_pageseek(&sync, &page)) != 0) {
        if (r > 0) offsets.push_back(at);
        at += static_cast<std::size_t>(r < 0 ? -r : r);
    }
    ogg_sync_clear(&sync);
    return offsets;
}

struct Junk {
    const char* name;
    std::size_t zeros;     // zero bytes put between two pages a third of the way in
    std::size_t patterns;  // "OggS" repeated this often in front of the first page
};

std::vector<SeekedPictures> SeekAll(const std::string& path, const std::vector<double>& targets) {
    ComPtr<IOGMFile3> c = OpenComponent(path);
    std::vector<SeekedPictures> out;
    if (!c) return out;
    for (const double t : targets) out.push_back(SeekAndReadTwo(c.Get(), t));
    return out;
}

TEST(SeekPastJunk, EverySeekLandsAsInTheCleanFile) {
    const std::vector<Junk> junk = {{"one_zero", 1, 0},         {"3k_zeros", 3000, 0},
                                    {"64k_zeros", 65536, 0},    {"1m_zeros", 1 << 20, 0},
                                    {"16m_zeros", 16 << 20, 0}, {"16k_patterns", 0, 4096},
                                    {"both", 70000, 4096}};
    const std::vector<double> targets = {1800, 1000, 1555, 470, 0, 1234.5, 1990, 700, 40};
    for (const char* name : {"ogm_xvid_mp3_srt.ogm", "theora_vorbis.ogg"}) {
        const Bytes clean = ReadFile(Fixture(name));
        const std::vector<std::size_t> pages = PageOffsets(clean);
        ASSERT_GT(pages.size(), 10u);
        const std::size_t cut = pages[pages.size() / 3];
        const std::vector<SeekedPictures> want = SeekAll(Fixture(name), targets);
        ASSERT_EQ(want.size(), targets.size());
        for (const Junk& j : junk) {
            SCOPED_TRACE(std::string(name) + " " + j.name);
            Bytes damaged;
            for (std::size_t i = 0; i < j.patterns; ++i) damaged.insert(damaged.end(), {'O', 'g', 'g', 'S'});
            damaged.insert(damaged.end(), clean.begin(), clean.begin() + static_cast<std::ptrdiff_t>(cut));
            damaged.insert(damaged.end(), j.zeros, '\0');
            damaged.insert(damaged.end(), clean.begin() + static_cast<std::ptrdiff_t>(cut), clean.end());
            const std::string path = WorkDir() + "/junk_" + j.name + "_" + name;
            std::ofstream(path, std::ios::binary)
                .write(damaged.data(), static_cast<std::streamsize>(damaged.size()));
            const std::vector<SeekedPictures> got = SeekAll(path, targets);
            std::remove(path.c_str());
            ASSERT_EQ(got.size(), targets.size());
            for (std::size_t i = 0; i < targets.size(); ++i) {
                EXPECT_FALSE(got[i].picture.empty()) << "Seek(" << targets[i] << ")";
                EXPECT_EQ(got[i].picture, want[i].picture) << "Seek(" << targets[i] << ")";
                EXPECT_EQ(got[i].nextPicture, want[i].nextPicture) << "Seek(" << targets[i] << ")";
                EXPECT_DOUBLE_EQ(got[i].time, want[i].time) << "Seek(" << targets[i] << ")";
            }
        }
    }
}

}  // namespace
