// The fuzz mutator: it never hands libFuzzer's byte mutation an empty input (which divides by zero there),
// stays within the size it is given, its own arithmetic holds on the largest and smallest granules (the
// sanitizer build checks), and its outputs are Ogg pages that pass libogg's checksum test but for the plain
// byte mutations it keeps as they are (one in sixteen).
#include "fuzz/ogg_structure/ogg_structure_mutator.h"

#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <fstream>
#include <iterator>
#include <limits>
#include <set>

#include "fuzz/ogg_structure/ogg_pages.h"
#include "tests/support/component_calls.h"

namespace {

std::size_t emptyCalls = 0;

// Stands in for libFuzzer's byte mutation: one byte changed, now and then one added.
std::size_t FlipOneByte(std::uint8_t* data, std::size_t size, std::size_t maxSize) {
    if (size == 0) {
        ++emptyCalls;
        return 0;
    }
    data[size / 2] ^= 0x5A;
    if (size < maxSize && size % 3 == 0) data[size++] = 0x4F;
    return size;
}

bool EveryPageSound(const OggBytes& bytes) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), buffer);
    ogg_sync_wrote(&sync, static_cast<long>(bytes.size()));
    std::size_t accepted = 0;
    ogg_page page;
    for (int r; (r = ogg_sync_pageout(&sync, &page)) != 0;) accepted += r > 0 ? 1 : 0;
    ogg_sync_clear(&sync);
    return accepted == OggFileLayout::Split(bytes.data(), bytes.size()).PageCount();
}

TEST(OggStructureMutator, KeepsPagesSoundWithinTheSizeGiven) {
    constexpr std::size_t kMaxSize = 65536;
    std::ifstream in(Fixture("theora_vorbis.ogg"), std::ios::binary);
    const OggBytes fixture(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
    ASSERT_GT(fixture.size(), 16384u);
    const OggBytes seed(fixture.begin(), fixture.begin() + 16384);

    int sound = 0, runs = 0;
    OggBytes data(kMaxSize);
    for (unsigned s = 0; s < 2000; ++s, ++runs) {
        std::copy(seed.begin(), seed.end(), data.begin());
        const std::size_t n = MutateOggStructure(data.data(), seed.size(), kMaxSize, s, FlipOneByte);
        ASSERT_LE(n, kMaxSize) << s;
        sound +=
            EveryPageSound(OggBytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n))) ? 1 : 0;
    }
    // Checksums are left broken only by the kept byte mutations and by cuts through a page.
    EXPECT_GT(sound, runs * 3 / 4);
    // Inputs with nothing in them, or that are no Ogg at all, are mutated too.
    for (unsigned s = 0; s < 200; ++s) {
        std::fill(data.begin(), data.begin() + 8, 0);
        MutateOggStructure(data.data(), s % 2 == 0 ? 0 : 8, kMaxSize, s, FlipOneByte);
    }
    EXPECT_EQ(emptyCalls, 0u);
}

TEST(OggStructureMutator, MovesGranulesAtTheEndsOfTheRange) {
    std::ifstream in(Fixture("vorbis_only.ogg"), std::ios::binary);
    const OggBytes fixture(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
    OggFileLayout layout = OggFileLayout::Split(fixture.data(), fixture.size());
    ASSERT_GT(layout.PageCount(), 4u);
    layout.chunks.resize(4);
    layout.Page(2).granule = std::numeric_limits<std::int64_t>::max();
    layout.Page(3).granule = std::numeric_limits<std::int64_t>::min();
    const OggBytes seed = layout.Join();
    std::set<std::int64_t> granules;
    OggBytes data(2 * seed.size());
    for (unsigned s = 0; s < 3000; ++s) {
        std::copy(seed.begin(), seed.end(), data.begin());
        const std::size_t n = MutateOggStructure(data.data(), seed.size(), data.size(), s, FlipOneByte);
        OggFileLayout out = OggFileLayout::Split(data.data(), n);
        for (std::size_t i = 0; i < out.PageCount(); ++i) granules.insert(out.Page(i).granule);
    }
    // Neighbours of the largest granule wrap around to the smallest and back.
    EXPECT_TRUE(granules.count(std::numeric_limits<std::int64_t>::max() - 1) ||
                granules.count(std::numeric_limits<std::int64_t>::min() + 1));
}

}  // namespace
