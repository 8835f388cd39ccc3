/*
 * Holds the Ogg page checksum code against libogg, on random pages and on the pages of the fixture
 * files, and against a known CRC value. SetPageChecksum must write the same bytes as
 * ogg_page_checksum_set, and PageChecksumValid must accept the result and refuse it once a bit has
 * changed.
 */
#include "ogg_codecs/page_checksum.h"

#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

Bytes RandomBytes(std::mt19937& rng, std::size_t n) {
    Bytes b(n);
    for (auto& x : b) x = static_cast<unsigned char>(rng());
    return b;
}

// Every body length up to 4096 behind headers of every length modulo the sixteen-byte step, so that each
// tail and each starting alignment meets the table loop.
TEST(PageChecksum, EqualsLiboggsOnRandomPagesOfEveryLength) {
    // The fixed seed gives the same pages on every run, so a failure reported by its lengths can
    // be repeated.
    std::mt19937 rng(15);
    for (std::size_t headerLength = 27; headerLength < 27 + 16; ++headerLength) {
        for (std::size_t bodyLength = 0; bodyLength <= 4096; ++bodyLength) {
            // The extra byte leaves room for the start to move up by one when the body length is
            // odd.
            Bytes data = RandomBytes(rng, headerLength + bodyLength + 1);
            // An odd start address as well.
            unsigned char* header = data.data() + (bodyLength & 1);
            ogg_page ours{header, static_cast<long>(headerLength), header + headerLength,
                          static_cast<long>(bodyLength)};
            // Copied before either checksum is written, so both sides start from the same random
            // bytes, including those in the checksum field. That field has to count as zero in the
            // sum, whatever it held.
            Bytes copy(header, header + headerLength + bodyLength);
            ogg_page theirs{copy.data(), static_cast<long>(headerLength), copy.data() + headerLength,
                            static_cast<long>(bodyLength)};
            ogg_page_checksum_set(&theirs);
            SetPageChecksum(ours);
            // The whole page is compared, which also shows that nothing outside the checksum field
            // was changed.
            ASSERT_TRUE(std::equal(copy.begin(), copy.end(), header))
                << "header " << headerLength << " body " << bodyLength;
            ASSERT_TRUE(PageChecksumValid(header, headerLength, header + headerLength, bodyLength));
            // Flips one bit in the middle of the body. An empty body has no such byte, so the last
            // header byte is taken; with 27 header bytes that is index 26, just behind the
            // checksum at 22 to 25.
            header[headerLength + bodyLength / 2 - (bodyLength == 0 ? 1 : 0)] ^= 0x10;
            ASSERT_FALSE(PageChecksumValid(header, headerLength, header + headerLength, bodyLength));
        }
    }
}

TEST(PageChecksum, KnownValues) {
    // The CRC of "123456789" with this polynomial, unreflected, from 0 and without inversion.
    const unsigned char digits[] = "123456789";
    EXPECT_EQ(OggCrc32(0, digits, 9), 0x89A1897Fu);
    EXPECT_EQ(OggCrc32(0, nullptr, 0), 0u);
    // Continuing over a split gives the same as one pass.
    EXPECT_EQ(OggCrc32(OggCrc32(0, digits, 4), digits + 4, 5), 0x89A1897Fu);
}

TEST(PageChecksum, AgreesWithEveryFixturePage) {
    std::size_t pages = 0;
    for (const auto& entry : std::filesystem::directory_iterator(KRELL_FIXTURE_DIR)) {
        const auto ext = entry.path().extension();
        if (ext != ".ogg" && ext != ".ogm") continue;
        std::FILE* f = std::fopen(entry.path().c_str(), "rb");
        ASSERT_NE(f, nullptr);
        ogg_sync_state sync;
        ogg_sync_init(&sync);
        ogg_page page;
        for (;;) {
            // 1 means a whole page, 0 that more data is needed, and a negative value that bytes
            // were skipped to find a page start. After a skip the buffer may still hold pages, so
            // it is asked again before more is read.
            const int r = ogg_sync_pageout(&sync, &page);
            if (r == 1) {
                ++pages;
                const auto headerLength = static_cast<std::size_t>(page.header_len);
                const auto bodyLength = static_cast<std::size_t>(page.body_len);
                EXPECT_TRUE(PageChecksumValid(page.header, headerLength, page.body, bodyLength))
                    << entry.path() << " page " << pages;
                // Only the header is copied, since the checksum is written there; the page itself
                // points into libogg's buffer and stays as read for the comparison.
                Bytes header(page.header, page.header + headerLength);
                ogg_page copy{header.data(), page.header_len, page.body, page.body_len};
                SetPageChecksum(copy);
                EXPECT_TRUE(std::equal(header.begin(), header.end(), page.header));
                continue;
            }
            if (r < 0) continue;
            char* buffer = ogg_sync_buffer(&sync, 65536);
            const std::size_t n = std::fread(buffer, 1, 65536, f);
            if (n == 0) break;
            ogg_sync_wrote(&sync, static_cast<long>(n));
        }
        ogg_sync_clear(&sync);
        std::fclose(f);
    }
    // Without this, a directory with no matching files would pass with nothing checked.
    EXPECT_GT(pages, 100u);
}

}  // namespace
