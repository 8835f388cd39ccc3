/*
 * Checks the byte layouts that carry codec setup headers: entries behind a 16-bit length, three
 * packets joined by Xiph lacing, and the Theora block built from such entries. Each layout is
 * written, read back and compared byte for byte, then given input that is cut short or too large.
 * The readers hand out spans, which ToBytes copies into vectors because spans have no equality
 * operator.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "media_objects/codec_private_layouts.h"
#include "ogg_codecs/theora_header.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Byte i is seed + 7 * i modulo 256, so Filled(3, 1) is 1, 8, 15. As 7 is odd, the pattern repeats
// only after 256 bytes, and a packet read from a slightly shifted place does not compare equal.
Bytes Filled(std::size_t size, std::uint8_t seed) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
    return b;
}

Bytes ToBytes(std::span<const std::uint8_t> s) {
    return Bytes(s.begin(), s.end());
}

TEST(LengthPrefixedEntries, RoundTripUpToTheSizeGuard) {
    // 255 and 256 lie on both sides of the step where the length's high byte stops being 0, and
    // 0xFFFF is the largest length two bytes can hold.
    const std::vector<Bytes> packets = {Filled(42, 1), Bytes{}, Filled(255, 2), Filled(256, 3),
                                        Filled(0xFFFF, 4)};
    Bytes block;
    for (const Bytes& p : packets) ASSERT_TRUE(codec_private::AppendEntry(p, &block));
    // The length is stored high byte first: 42 is 0, 42.
    EXPECT_EQ(block[0], 0);
    EXPECT_EQ(block[1], 42);
    const auto entries = codec_private::SplitEntries(block);
    ASSERT_EQ(entries.size(), packets.size());
    for (std::size_t i = 0; i < packets.size(); ++i) EXPECT_EQ(ToBytes(entries[i]), packets[i]) << i;

    // One byte more than the 16-bit length can say is refused, and nothing is appended.
    const Bytes before = block;
    EXPECT_FALSE(codec_private::AppendEntry(Filled(0x10000, 5), &block));
    EXPECT_EQ(block, before);
}

TEST(LengthPrefixedEntries, ReadingStopsAtAnEntryThatDoesNotFit) {
    Bytes block;
    codec_private::AppendEntry(Filled(10, 1), &block);
    codec_private::AppendEntry(Filled(20, 2), &block);
    block.pop_back();  // the second entry is one byte short
    // 33 bytes are left: 12 for the first entry, 2 for the second length and 19 of the 20 bytes it
    // promises. That entry is left out whole, not returned short.
    EXPECT_EQ(codec_private::SplitEntries(block).size(), 1u);
    EXPECT_TRUE(codec_private::SplitEntries(Bytes{0x00}).empty());  // half a length
    EXPECT_TRUE(codec_private::SplitEntries(Bytes{0xFF, 0xFF, 1, 2}).empty());
    std::span<const std::uint8_t> entry;
    // The return value is the number of bytes taken, here just the length. The block is a
    // temporary, so afterwards only the span's size may be looked at, not its bytes.
    EXPECT_EQ(codec_private::ReadEntry(Bytes{0, 0}, &entry), 2u);
    EXPECT_TRUE(entry.empty());
}

TEST(XiphLacing, RoundTripOfSizesAroundTheLacingSteps) {
    // A size is laced as as many 255s as fit and then the remainder: 254 takes one byte, 256 is
    // 255, 1 and 510 is 255, 255, 0. 70000 takes 274 bytes of 255 and a final 130.
    for (std::size_t first : {0, 1, 254, 255, 256, 510, 70000}) {
        const Bytes a = Filled(first, 1), b = Filled(300, 2), c = Filled(1000, 3);
        const Bytes laced = codec_private::XiphLace({a, b, c});
        // The first byte is the packet count less one. Only the first two sizes are laced; the
        // third packet is whatever remains.
        EXPECT_EQ(laced[0], 2);
        codec_private::XiphPackets packets;
        ASSERT_TRUE(codec_private::SplitXiphLaced(laced, &packets)) << first;
        EXPECT_EQ(ToBytes(packets[0]), a) << first;
        EXPECT_EQ(ToBytes(packets[1]), b) << first;
        EXPECT_EQ(ToBytes(packets[2]), c) << first;
    }
    // 255 is laced as 255, 0.
    const Bytes laced = codec_private::XiphLace({Filled(255, 1), Bytes{}, Bytes{}});
    EXPECT_EQ(laced[1], 255);
    EXPECT_EQ(laced[2], 0);
}

TEST(XiphLacing, MalformedBlocksAreRefused) {
    codec_private::XiphPackets packets;
    EXPECT_FALSE(codec_private::SplitXiphLaced(Bytes{}, &packets));
    EXPECT_FALSE(codec_private::SplitXiphLaced(Bytes{3, 1, 1, 0, 0, 0}, &packets));  // not 2
    EXPECT_FALSE(codec_private::SplitXiphLaced(Bytes{2, 255}, &packets));         // lacing runs off the end
    EXPECT_FALSE(codec_private::SplitXiphLaced(Bytes{2, 5, 1, 0, 0}, &packets));  // first packet past the end
    // Sizes 1 and 0 use up the single body byte, so the third packet gets an empty rest, which is
    // still valid.
    const Bytes exact{2, 1, 0, 9};
    ASSERT_TRUE(codec_private::SplitXiphLaced(exact, &packets));
    EXPECT_EQ(ToBytes(packets[0]), Bytes{9});
    EXPECT_TRUE(packets[1].empty());
    EXPECT_TRUE(packets[2].empty());
}

TEST(TheoraCodecPrivate, HeadersGoInWholeAndAnOverlongCommentIsReplaced) {
    // The seed is also the first byte, so these packets begin with the Theora header types 0x80,
    // 0x81 and 0x82.
    const Bytes id = Filled(42, 0x80), setup = Filled(3000, 0x82);
    const Bytes shortComment = Filled(100, 0x81), longComment = Filled(70000, 0x81);

    const auto plain = BuildTheoraCodecPrivate({id, shortComment, setup});
    ASSERT_TRUE(plain);
    auto entries = codec_private::SplitEntries(*plain);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(ToBytes(entries[0]), id);
    EXPECT_EQ(ToBytes(entries[1]), shortComment);
    EXPECT_EQ(ToBytes(entries[2]), setup);

    const auto replaced = BuildTheoraCodecPrivate({id, longComment, setup});
    ASSERT_TRUE(replaced);
    entries = codec_private::SplitEntries(*replaced);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(ToBytes(entries[0]), id);
    // 70000 bytes do not fit a 16-bit length. An empty comment header takes the place, so that the
    // setup header stays the third entry.
    EXPECT_EQ(ToBytes(entries[1]), EmptyTheoraComment());
    EXPECT_TRUE(IsTheoraHeader(entries[1], kTheoraCommentType));
    EXPECT_EQ(ToBytes(entries[2]), setup);

    // A setup header the layout cannot carry is no block at all rather than a cut one.
    EXPECT_FALSE(BuildTheoraCodecPrivate({id, shortComment, Filled(0x10000, 0x82)}));
}

}  // namespace
