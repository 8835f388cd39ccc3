/*
 * Feeds hand-built codec-private blocks and fake media units to the Theora and Vorbis bit stream
 * handlers and checks the Ogg packets that come out. A handler takes its block through
 * SetCodecPrivate, hands the headers out one by one through NextHeaderPacket, then turns units
 * into data packets through MakeDataPacket. Packet numbering and the begin-of-stream flag run
 * across headers and data alike, so several tests take a header first to get data packets that
 * don't begin the stream. Theora granules come from counting frames, Vorbis granules from time
 * stamps and the sample rate.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ogm_writer/bit_stream_handler_theora.h"
#include "ogm_writer/bit_stream_handler_vorbis.h"
#include "tests/ogm_writer/encoders.h"
#include "tests/support/fake_media_objects.h"

namespace {

using fake_media::MakeUnit;
using Bytes = std::vector<BYTE>;

Bytes Filled(std::size_t n, BYTE value) {
    return Bytes(n, value);
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A Theora identification header whose bytes 40 and 41 hold `b40`, `b41` (the granule shift lives there).
Bytes TheoraIdentification(BYTE b40 = 0x19, BYTE b41 = 0xC0, std::size_t size = 42) {
    // Built at full length and cut afterwards, so a `size` of 41 removes just the low byte of the
    // shift field. The default bytes 0x19 0xC0 give a shift of 14: 0x19C0 >> 5 is 206, and its low
    // five bits are 14.
    Bytes id(42, 0);
    id[0] = 0x80;
    std::memcpy(id.data() + 1, "theora", 6);
    id[40] = b40;
    id[41] = b41;
    id.resize(size);
    return id;
}

// A 16-bit big-endian length, then the packet: a 42-byte header starts with 0x00 0x2A. Packets
// must stay below 65536 bytes or the length loses its upper bits.
Bytes TheoraEntry(const Bytes& packet) {
    Bytes e{static_cast<BYTE>(packet.size() >> 8), static_cast<BYTE>(packet.size() & 0xFF)};
    e.insert(e.end(), packet.begin(), packet.end());
    return e;
}

// Takes headers until none is left, so the handler has no header pending afterwards.
std::vector<long> HeaderSizes(BitStreamHandlerBase& h) {
    std::vector<long> sizes;
    while (auto p = h.NextHeaderPacket()) sizes.push_back((*p)->bytes);
    return sizes;
}

// For a rejected block `sizes` is empty: the handler must then give out no header at all.
struct VorbisLayoutCase {
    const char* name;
    Bytes block;
    bool accepted;
    std::vector<long> sizes;
};

class VorbisLayoutTest : public testing::TestWithParam<VorbisLayoutCase> {};

TEST_P(VorbisLayoutTest, SplitsTheThreeHeaderPackets) {
    const auto& c = GetParam();
    BitStreamHandlerVorbis h;
    EXPECT_EQ(h.SetCodecPrivate(c.block.data(), c.block.size()), c.accepted);
    EXPECT_EQ(HeaderSizes(h), c.sizes);
}

// The leading 2 is the number of packets less one. Only the first two sizes are written; the third
// packet is whatever remains, so `rest` appears nowhere in the block as a number.
Bytes LacedBlock(std::size_t a, std::size_t b, std::size_t rest) {
    Bytes block{2};
    ogm_test::AppendXiphSize(block, a);
    ogm_test::AppendXiphSize(block, b);
    return Concat({block, Filled(a, 1), Filled(b, 2), Filled(rest, 3)});
}

// Sizes are sums of bytes up to and including the first one below 255: 0xFF 0x2D is 255 + 45 =
// 300, and 255 itself needs a closing 0. In "EmptyThirdPacket" 30 + 45 uses up all 75 bytes, which
// is accepted with a third size of 0. "SecondSizeRunsToTheEnd" is refused because 0xFF calls for
// another byte, and "PacketLargerThanTheRest" because 75 bytes are announced and 40 follow.
INSTANTIATE_TEST_SUITE_P(
    Cases, VorbisLayoutTest,
    testing::Values(
        VorbisLayoutCase{"Plain",
                         Concat({{2, 0x1E, 0x2D}, Filled(30, 1), Filled(45, 2), Filled(3000, 3)}),
                         true,
                         {30, 45, 3000}},
        VorbisLayoutCase{"EmptyThirdPacket", Concat({{2, 0x1E, 0x2D}, Filled(75, 1)}), true, {30, 45, 0}},
        VorbisLayoutCase{
            "FirstSize300IsFF2D", Concat({{2, 0xFF, 0x2D, 0x05}, Filled(305 + 9, 1)}), true, {300, 5, 9}},
        VorbisLayoutCase{"Size255IsFF00", LacedBlock(255, 10, 4), true, {255, 10, 4}},
        VorbisLayoutCase{"WrongPacketCount", Concat({{3, 0x1E, 0x2D}, Filled(80, 1)}), false, {}},
        VorbisLayoutCase{"SecondSizeRunsToTheEnd", Bytes{2, 0x1E, 0xFF}, false, {}},
        VorbisLayoutCase{"PacketLargerThanTheRest", Concat({{2, 0x1E, 0x2D}, Filled(40, 1)}), false, {}},
        VorbisLayoutCase{"Empty", Bytes{}, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BitStreamHandlerVorbis, HeaderBytesAndFlagsComeFromTheBlock) {
    Bytes block = Concat({{2, 3, 2}, {'a', 'b', 'c'}, {'d', 'e'}, {'f'}});
    BitStreamHandlerVorbis h;
    ASSERT_TRUE(h.SetCodecPrivate(block.data(), block.size()));
    const char* expected[] = {"abc", "de", "f"};
    for (int i = 0; i < 3; ++i) {
        auto p = h.NextHeaderPacket();
        ASSERT_TRUE(p);
        // The length is passed explicitly since packet bytes carry no terminating zero.
        EXPECT_EQ(std::string(reinterpret_cast<char*>((*p)->packet), static_cast<std::size_t>((*p)->bytes)),
                  expected[i]);
        EXPECT_EQ((*p)->b_o_s, i == 0 ? 1 : 0);
        EXPECT_EQ((*p)->e_o_s, 0);
        EXPECT_EQ((*p)->packetno, i);
    }
    EXPECT_FALSE(h.NextHeaderPacket());
    // A rejected block leaves no headers from the one before.
    Bytes bad{3, 1, 1, 0, 0, 0};
    // The count byte is 3 instead of 2, so the block is refused.
    EXPECT_FALSE(h.SetCodecPrivate(bad.data(), bad.size()));
    EXPECT_FALSE(h.NextHeaderPacket());
}

struct TheoraLayoutCase {
    const char* name;
    Bytes block;
    std::vector<long> sizes;
    int shift;
};

class TheoraLayoutTest : public testing::TestWithParam<TheoraLayoutCase> {};

// Unlike the Vorbis layout, a damaged tail doesn't fail the call: the entries before it are kept
// and the rest is dropped.
TEST_P(TheoraLayoutTest, ReadsLengthPrefixedEntriesAndTheShift) {
    const auto& c = GetParam();
    BitStreamHandlerTheora h;
    EXPECT_TRUE(h.SetCodecPrivate(c.block.data(), c.block.size()));
    EXPECT_EQ(HeaderSizes(h), c.sizes);
    EXPECT_EQ(h.GranuleShift(), c.shift);
}

// A single stray byte can't hold a two-byte length, and an entry announcing 9 bytes with 2 left is
// dropped. An empty entry still counts as a header of 0 bytes, and the shift is found in the entry
// after it: 0x00C0 >> 5 is 6. An identification header one byte short, or a packet that isn't one,
// is still handed out but leaves the shift at 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, TheoraLayoutTest,
    testing::Values(
        TheoraLayoutCase{"TwoEntriesAndAStrayByte",
                         Concat({TheoraEntry(TheoraIdentification()), TheoraEntry(Filled(5, 7)), {0x01}}),
                         {42, 5},
                         14},
        TheoraLayoutCase{"EntryLongerThanTheRest",
                         Concat({TheoraEntry(TheoraIdentification()), {0x00, 0x09, 1, 2}}),
                         {42},
                         14},
        TheoraLayoutCase{
            "EmptyEntry", Concat({{0x00, 0x00}, TheoraEntry(TheoraIdentification(0x00, 0xC0))}), {0, 42}, 6},
        TheoraLayoutCase{
            "ShortIdentificationGivesNoShift", TheoraEntry(TheoraIdentification(0x19, 0xC0, 41)), {41}, 0},
        TheoraLayoutCase{"NotAnIdentification", TheoraEntry(Filled(60, 0x81)), {60}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BitStreamHandlerTheora, RejectsMissingDataAndStartsAfreshOnNewData) {
    BitStreamHandlerTheora h;
    EXPECT_FALSE(h.SetCodecPrivate(nullptr, 5));
    Bytes block = TheoraEntry(TheoraIdentification());
    EXPECT_FALSE(h.SetCodecPrivate(block.data(), 0));
    ASSERT_TRUE(h.SetCodecPrivate(block.data(), block.size()));
    ASSERT_TRUE(h.NextHeaderPacket());
    // New data restarts the sequence even though headers of the old block were pending, so the
    // next packet is number 0 and begins the stream again.
    ASSERT_TRUE(h.SetCodecPrivate(block.data(), block.size()));
    auto p = h.NextHeaderPacket();
    ASSERT_TRUE(p);
    EXPECT_EQ((*p)->b_o_s, 1);
    EXPECT_EQ((*p)->packetno, 0);
}

// Granule positions count key frames: (key-frame number << shift) | frames since the key frame.
TEST(BitStreamHandlerTheora, GranulePositionsFromKeyFrames) {
    // The key-frame number is the frame's own position counted from 1, not a tally of key frames.
    // With shift 6 a key frame in fourth place gives 4 << 6 = 256, although it is only the second
    // key. Frames ahead of the first key count up from 0, giving 1 and 2; a key in third place
    // then gives 3 << 6 = 192.
    struct Case {
        int shift;
        std::vector<bool> keys;
        std::vector<std::int64_t> granules;
    } cases[] = {
        {6, {true, false, false, true}, {64, 65, 66, 256}},
        {6, {false, false, true, false}, {1, 2, 192, 193}},
        {0, {true, true, true}, {1, 2, 3}},
        {14, {true, false}, {16384, 16385}},
    };
    for (const auto& c : cases) {
        BitStreamHandlerTheora h;
        // bytes 40-41 hold the shift in bits 5-9 of the 16-bit value.
        int field = c.shift << 5;
        Bytes block =
            TheoraEntry(TheoraIdentification(static_cast<BYTE>(field >> 8), static_cast<BYTE>(field & 0xFF)));
        ASSERT_TRUE(h.SetCodecPrivate(block.data(), block.size()));
        // Taking the header uses up the begin-of-stream flag; without this the first data packet
        // would carry it and the b_o_s check below would fail.
        ASSERT_TRUE(h.NextHeaderPacket());
        ASSERT_EQ(h.GranuleShift(), c.shift);
        std::vector<std::int64_t> granules;
        for (bool key : c.keys) {
            auto unit = MakeUnit({1, 2, 3}, 0.0, key);
            auto p = h.MakeDataPacket(unit.Get());
            ASSERT_TRUE(p);
            EXPECT_EQ((*p)->e_o_s, 0);
            EXPECT_EQ((*p)->b_o_s, 0);
            granules.push_back((*p)->granulepos);
        }
        EXPECT_EQ(granules, c.granules) << "shift " << c.shift;
    }
}

TEST(BitStreamHandlerTheora, UnitsWithoutKeyFlagMakeNoPacket) {
    BitStreamHandlerTheora h;
    EXPECT_FALSE(h.MakeDataPacket(nullptr));
    auto notFrame = MakeUnit({1, 2}, 0.0, true, /*isFrame=*/false);
    EXPECT_FALSE(h.MakeDataPacket(notFrame.Get()));
    // The counting is not disturbed by the dropped unit.
    auto key = MakeUnit({1}, 0.0, true);
    // No header was set, so the shift is 0 and the first counted frame gets granule 1; had the
    // dropped unit been counted, it would be 2.
    auto p = h.MakeDataPacket(key.Get());
    ASSERT_TRUE(p);
    EXPECT_EQ((*p)->granulepos, 1);
}

TEST(BitStreamHandlers, GranuleToTime) {
    // Timed at the identification header's frame rate; a header without one is timed at 15 per second.
    struct Case {
        // The two parts of a granule add up to the frames elapsed. With shift 6, 65 is key 1 plus
        // 1 frame, so 2 frames at 25 per second end at 80 ms; 30 << 6 is 30 frames of 1001/30000
        // s, or 1001 ms.
        const char* name;
        int shift;
        std::uint32_t numerator, denominator;
        std::int64_t granule;
        double ms;
    } theora[] = {
        {"25 fps, key 1 delta 1", 6, 25, 1, 65, 80.0},
        {"25 fps, first key frame", 6, 25, 1, 64, 40.0},
        {"NTSC, 30 frames", 6, 30000, 1001, 30 << 6, 1001.0},
        {"NTSC, 41 frames", 6, 30000, 1001, 41 << 6, 1368.0333},
        {"no rate", 6, 0, 0, 65, 2000.0 / 15},
    };
    for (const auto& c : theora) {
        BitStreamHandlerTheora h;
        int field = c.shift << 5;
        Bytes id = TheoraIdentification(static_cast<BYTE>(field >> 8), static_cast<BYTE>(field & 0xFF));
        // Numerator at bytes 22-25 and denominator at 26-29, both big-endian: 30000 is stored as
        // 00 00 75 30.
        for (int i = 0; i < 4; ++i) {
            id[22 + i] = static_cast<BYTE>(c.numerator >> (24 - 8 * i));
            id[26 + i] = static_cast<BYTE>(c.denominator >> (24 - 8 * i));
        }
        EXPECT_EQ(h.GranuleToTime(c.granule), -1.0) << c.name;  // no header read yet
        Bytes block = TheoraEntry(id);
        ASSERT_TRUE(h.SetCodecPrivate(block.data(), block.size()));
        ASSERT_TRUE(h.NextHeaderPacket());
        // Truncated to the 100-ns unit (41 NTSC frames last 1368.0333... ms).
        EXPECT_NEAR(h.GranuleToTime(c.granule), c.ms, 1e-4) << c.name;
    }
    // Time is granule / rate, so 22050 at 44100 Hz is 500 ms. A rate of 0 gives -1 instead of a
    // division.
    struct VorbisCase {
        int rate;
        std::int64_t granule;
        double ms;
    } vorbis[] = {{44100, 22050, 500.0}, {48000, 48000, 1000.0}, {44100, 0, 0.0}, {0, 100, -1.0}};
    for (const auto& c : vorbis) {
        BitStreamHandlerVorbis h;
        h.SetSampleRate(c.rate);
        EXPECT_NEAR(h.GranuleToTime(c.granule), c.ms, 1e-9) << c.rate << " " << c.granule;
    }
}

TEST(BitStreamHandlerVorbis, GranulePositionsFromTimeStamps) {
    BitStreamHandlerVorbis h;
    h.SetSampleRate(44100);
    // A stamp becomes stamp * rate / 1000, so 1500 ms is 66150. A unit with no stamp or a negative
    // one repeats the last granule, while a stamp of 0 is valid and takes the granule back to 0.
    struct Step {
        double stamp;  // FakeUnit::kNoTimeStamp: none
        std::int64_t granule;
    } steps[] = {{1000.0, 44100},
                 {fake_media::FakeUnit::kNoTimeStamp, 44100},
                 {-1.0, 44100},
                 {1500.0, 66150},
                 {0.0, 0}};
    for (const auto& s : steps) {
        auto unit = MakeUnit({9, 9}, s.stamp, false, false);
        auto p = h.MakeDataPacket(unit.Get());
        ASSERT_TRUE(p);
        EXPECT_EQ((*p)->granulepos, s.granule) << s.stamp;
        EXPECT_EQ((*p)->bytes, 2);
    }
}

// Time stamps that stand for whole sample counts give back exactly those counts.
TEST(BitStreamHandlerVorbis, SampleExactTimeStampsGiveTheirSampleCount) {
    for (int rate : {44100, 48000, 22050}) {
        BitStreamHandlerVorbis h;
        h.SetSampleRate(rate);
        int wrong = 0;
        for (std::int64_t samples = 0; samples < 20000; ++samples) {
            // Most such stamps aren't exact in binary, so multiplying back can land just under the
            // whole number; cutting off the fraction would then lose a sample.
            auto unit = MakeUnit({1}, static_cast<double>(samples) * 1000.0 / rate, false, false);
            auto p = h.MakeDataPacket(unit.Get());
            ASSERT_TRUE(p);
            // Mismatches are counted so that a systematic error reports one failure per rate, not
            // thousands.
            wrong += (*p)->granulepos != samples;
        }
        EXPECT_EQ(wrong, 0) << rate;
    }
}

// The first packet a handler makes begins the stream, header or not; no packet of a handler ends it.
TEST(BitStreamHandlers, FirstPacketBeginsTheStream) {
    BitStreamHandlerVorbis h;
    h.SetSampleRate(48000);
    // The second unit has no bytes and must still make a numbered packet. The first packet's
    // fields are read after the second is made, so they must survive that call.
    auto a = MakeUnit({1}, 10.0, false, false), b = MakeUnit({}, 20.0, false, false);
    auto first = h.MakeDataPacket(a.Get());
    auto second = h.MakeDataPacket(b.Get());
    ASSERT_TRUE(first && second);
    EXPECT_EQ((*first)->b_o_s, 1);
    EXPECT_EQ((*second)->b_o_s, 0);
    EXPECT_EQ((*second)->bytes, 0);
    EXPECT_EQ((*second)->packetno, 1);
    EXPECT_EQ((*first)->e_o_s + (*second)->e_o_s, 0);
}

}  // namespace
