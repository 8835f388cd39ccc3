/*
 * Compares the blocks BuildWaveFormat returns with blocks assembled by hand from a table, so a
 * change in a field, its width or its byte order shows up as a byte difference. A table row holds
 * the arguments and the expected fields. Block turns those fields into little-endian bytes with
 * Le, and the extension bytes come from U16s, MsAdpcmExtension and Cat or from literal lists. The
 * first test walks the table; the second feeds in tags that must give no block at all.
 */
#include "ogg_reader/wave_format_builder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Fields stand in the order in which Block writes them. cbSize is kept apart from extension, so a
// row where the two disagree cannot pass both the byte comparison and the size check.
struct Expected {
    std::uint16_t tag, channels;
    std::uint32_t rate, avg;
    std::uint16_t align, bits, cbSize;
    std::vector<std::uint8_t> extension;
};

// Appends the low n bytes of v, least significant first: 44100 is 0xAC44, so with n = 4 it adds 44
// AC 00 00.
void Le(std::vector<std::uint8_t>& b, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Writes field by field instead of copying a struct, so no padding can slip in. The fixed part is
// 2+2+4+4+2+2+2 = 18 bytes, the 18 the test adds to cbSize.
std::vector<std::uint8_t> Block(const Expected& e) {
    std::vector<std::uint8_t> b;
    Le(b, e.tag, 2);
    Le(b, e.channels, 2);
    Le(b, e.rate, 4);
    Le(b, e.avg, 4);
    Le(b, e.align, 2);
    Le(b, e.bits, 2);
    Le(b, e.cbSize, 2);
    b.insert(b.end(), e.extension.begin(), e.extension.end());
    return b;
}

// The cast wraps negative values to two's complement, so -256 becomes 0xFF00 and is stored as 00
// FF.
std::vector<std::uint8_t> U16s(std::initializer_list<int> values) {
    std::vector<std::uint8_t> b;
    for (int v : values) Le(b, static_cast<std::uint16_t>(v), 2);
    return b;
}

// Sixteen 2-byte values make the 32 bytes that the table gives as cbSize. After the samples per
// block comes the count 7, then seven coefficient pairs from 256, 0 to 392, -232.
std::vector<std::uint8_t> MsAdpcmExtension(int samplesPerBlock) {
    return U16s({samplesPerBlock, 7, 256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232});
}

// The expected tag and channel count may differ from the ones passed in, as for tag 131, which
// comes back as 0x0777 with one channel. ok is the flag inside a returned block, not whether there
// is one: tag 0x2000 expects false and still a full block.
struct Case {
    std::uint32_t tag;
    std::int16_t ch;
    std::uint32_t rate;
    std::int32_t bits;
    bool ok;
    Expected expected;
    std::uint16_t blockAlign = 0;  // the stream header's block field
};

// The first argument is taken by value, so appending changes a copy and the shared constants stay
// as they are.
std::vector<std::uint8_t> Cat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The extension constants must stay above kCases: its rows copy them, and objects in one source
// file are initialized in order of definition.
const std::vector<std::uint8_t> kVox = {'V', 'O', 'X', '.', 8, 0, 0, 0, 0, 0, 0, 0, 'V', 'O', 'X', 'z'};
const std::vector<std::uint8_t> kMpeg =
    Cat(Cat(U16s({1}), {0x80, 0x3E, 0, 0}), Cat(U16s({1, 1, 1, 0}), {0, 0, 0, 0, 0, 0, 0, 0}));
const std::vector<std::uint8_t> kMpegMono =
    Cat(Cat(U16s({1}), {0x80, 0x3E, 0, 0}), Cat(U16s({8, 1, 1, 0}), {0, 0, 0, 0, 0, 0, 0, 0}));
const std::vector<std::uint8_t> kMp3 = Cat(Cat(U16s({1}), {2, 0, 0, 0}), U16s({0, 1, 1393}));
const std::vector<std::uint8_t> kVorbis = {0x01, 0x02, 0x02, 0x20, 0x17, 0x07, 0x02, 0x20};

// Byte rates are integer divisions that drop the remainder. Tag 2, mono, 22050 Hz, block 512: 2 *
// 22050 * 512 / (4 * 512 - 26) = 22579200 / 2022, giving 11166. Its samples per block are (512 -
// 7) * 2 + 2 = 1012. Tag 17, stereo, block 2048: 44100 * 2048 / 2041 gives 44251.
const Case kCases[] = {
    {1, 2, 44100, 16, true, {1, 2, 44100, 176400, 4, 16, 0, {}}},
    {2, 1, 22050, 4, true, {2, 1, 22050, 11166, 512, 4, 32, MsAdpcmExtension(1012)}},
    {2,
     2,
     8000,
     4,
     true,
     {2, 2, 8000, 2 * 2 * 8000 * 512 / (4 * 512 - 52), 512, 4, 32, MsAdpcmExtension(500)}},
    {2,
     2,
     48000,
     4,
     true,
     {2, 2, 48000, 2 * 2 * 48000 * 2048 / (4 * 2048 - 52), 2048, 4, 32, MsAdpcmExtension(2036)}},
    // Without channels there is no block: no byte rate rather than a division by zero.
    {2, 0, 44100, 4, true, {2, 0, 44100, 0, 0, 4, 32, MsAdpcmExtension(2036)}},
    {6, 2, 8000, 16, true, {6, 2, 8000, 16000, 2, 8, 0, {}}},
    {7, 1, 8000, 8, true, {7, 1, 8000, 8000, 1, 8, 0, {}}},
    {8, 1, 8000, 8, true, {8, 1, 8000, 16000, 1, 8, 2, U16s({0})}},
    {17, 2, 44100, 4, true, {17, 2, 44100, 44251, 2048, 4, 2, U16s({2041})}},
    {17, 1, 22050, 4, true, {17, 1, 22050, 22050 * 512 / 1017, 512, 4, 2, U16s({1017})}},
    {17, 1, 8000, 4, true, {17, 1, 8000, 8000 * 256 / 505, 256, 4, 2, U16s({505})}},
    {17, 0, 44100, 4, true, {17, 0, 44100, 0, 0, 4, 2, U16s({0})}},
    // A block the stream header gives is taken over the rate's guess when the codec's layout allows it.
    {2,
     1,
     22050,
     4,
     true,
     {2, 1, 22050, 2 * 22050 * 1024 / (4 * 1024 - 26), 1024, 4, 32, MsAdpcmExtension(2036)},
     1024},
    {2,
     2,
     22050,
     4,
     true,
     {2, 2, 22050, 2 * 2 * 22050 * 512 / (4 * 512 - 52), 512, 4, 32, MsAdpcmExtension(500)},
     512},
    {17, 1, 22050, 4, true, {17, 1, 22050, 22050 * 1024 / 2041, 1024, 4, 2, U16s({2041})}, 1024},
    {17, 2, 22050, 4, true, {17, 2, 22050, 22050 * 2048 / 2041, 2048, 4, 2, U16s({2041})}, 2048},
    // Blocks no such stream can have: the rate's guess.
    {2,
     2,
     22050,
     4,
     true,
     {2, 2, 22050, 2 * 2 * 22050 * 1024 / (4 * 1024 - 52), 1024, 4, 32, MsAdpcmExtension(1012)},
     13},
    {17, 1, 22050, 4, true, {17, 1, 22050, 22050 * 512 / 1017, 512, 4, 2, U16s({1017})}, 1022},
    {20, 2, 8000, 3, true, {20, 1, 8000, 96000, 12, 3, 4, U16s({0, 3})}},
    {49, 2, 8000, 16, true, {49, 1, 8000, 0, 65, 0, 2, U16s({320})}},
    {64, 2, 8000, 16, true, {64, 1, 8000, 32000, 4, 4, 2, U16s({4})}},
    {66, 2, 44100, 8, true, {66, 1, 8000, 16000, 2, 16, 0, {}}},
    {80, 2, 44100, 16, true, {80, 2, 44100, 0, 1, 0, 22, kMpeg}},
    {80, 1, 44100, 16, true, {80, 1, 44100, 0, 1, 0, 22, kMpegMono}},
    {85, 2, 44100, 16, true, {85, 2, 44100, 0, 1, 16, 12, kMp3}},
    {100, 1, 8000, 4, true, {100, 1, 8000, 128000, 16, 4, 4, U16s({0, 4})}},
    {105, 1, 8000, 16, true, {105, 1, 8000, 12016, 558, 16, 16, kVox}},
    {112, 1, 8000, 16, true, {112, 1, 8000, 12016, 558, 16, 16, kVox}},
    {121, 1, 8000, 16, true, {121, 1, 8000, 12016, 558, 16, 16, kVox}},
    {129, 1, 8000, 16, true, {129, 1, 8000, 12016, 558, 16, 16, kVox}},
    {131, 2, 16000, 8, true, {0x0777, 1, 16000, 32000, 2, 16, 0, {}}},
    {146, 6, 48000, 16, true, {146, 6, 48000, 0, 1, 16, 0, {}}},
    {0x2000, 6, 48000, 16, false, {0x2000, 6, 48000, 0, 1, 16, 0, {}}},
    {0x5555, 2, 44100, 24, true, {0x5555, 2, 44100, 264600, 6, 24, 0, {}}},
    {0x674F, 2, 44100, 16, true, {0x674F, 2, 44100, 2u * 2u * 5512500u, 1, 16, 8, kVorbis}},
    {0x6750, 2, 44100, 16, true, {0x674F, 2, 44100, 2u * 2u * 5512500u, 1, 16, 8, kVorbis}},
    {0x6751, 1, 44100, 16, true, {0x674F, 1, 44100, 2u * 5512500u, 1, 16, 8, kVorbis}},
    {0x676F,
     6,
     48000,
     16,
     true,
     {0x674F, 6, 48000, static_cast<std::uint32_t>(2ull * 6 * 5512500), 1, 16, 8, kVorbis}},
    {0x6770, 2, 48000, 16, true, {0x674F, 2, 48000, 2u * 2u * 5512500u, 1, 16, 8, kVorbis}},
    {0x6771, 2, 48000, 16, true, {0x674F, 2, 48000, 2u * 2u * 5512500u, 1, 16, 8, kVorbis}},
};

TEST(WaveFormatBuilder, EveryKnownTagGivesItsBlockByteForByte) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "tag " << c.tag << " ch " << c.ch << " rate " << c.rate);
        auto block = BuildWaveFormat(c.tag, c.ch, c.rate, c.bits, c.blockAlign);
        // An assertion that ends the test, because the lines below dereference the optional.
        ASSERT_TRUE(block.has_value());
        EXPECT_EQ(block->ok, c.ok);
        EXPECT_EQ(block->bytes, Block(c.expected));
        EXPECT_EQ(block->bytes.size(), 18u + c.expected.cbSize);
    }
}

// 0x10055 equals the known tag 0x55 in its low 16 bits, so the test fails if the tag is cut to 16
// bits before the lookup. 0x6752, 0x6772 and 122 lie just past known tags and 104 just before one,
// which guards the edges of any range check.
TEST(WaveFormatBuilder, UnknownTagsGiveNoBlock) {
    for (std::uint32_t tag : {0u, 3u, 0x55u + 0x10000u, 0x6752u, 0x6772u, 0xFFFEu, 104u, 122u})
        EXPECT_FALSE(BuildWaveFormat(tag, 2, 44100, 16).has_value()) << tag;
}

}  // namespace
