#include "ogg_codecs/video_slots.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "ogg_codecs/ogm_stream_header.h"

namespace {

// Page times that were truncated (a frame of 30000/1001 is 333666.67 units) or summed from truncated frame
// lengths come back to the slot they stand for; a time just short of the half slot stays in the slot before.
TEST(VideoSlots, TimesComeBackToTheirSlot) {
    const VideoSlotRate ntsc{30000, 1001}, pal = OgmVideoSlotRate(400000);
    const struct {
        std::int64_t time;
        VideoSlotRate rate;
        std::int64_t slot;
    } cases[] = {
        {0, pal, 0},
        {400000, pal, 1},
        {399999, pal, 1},
        {199999, pal, 0},
        {200000, pal, 1},
        {333666, ntsc, 1},
        {30 * 333666, ntsc, 30},     // thirty truncated frame lengths
        {10010000000, ntsc, 30000},  // 1001 s
        {-5, pal, 0},
        {400000, VideoSlotRate{0, 1}, 0},  // no rate
    };
    for (const auto& c : cases) EXPECT_EQ(NearestVideoSlot(c.time, c.rate), c.slot) << c.time;
    EXPECT_EQ(VideoSlotStart(3, ntsc), 1001000);
    EXPECT_EQ(VideoSlotStart(30000, ntsc), 10010000000);
    EXPECT_FALSE(VideoSlotStart(1, VideoSlotRate{}));
}

// A target names a slot's start when it is the start a time stamp states (truncated to a unit) or the exact
// start between two units rounded up; a start that is a whole unit is named only by itself.
TEST(VideoSlots, ATargetNamesTheSlotStartItRoundsFrom) {
    const VideoSlotRate ntsc{30000, 1001}, pal = OgmVideoSlotRate(400000), ogmNtsc = OgmVideoSlotRate(333667);
    const struct {
        std::int64_t time;
        VideoSlotRate rate;
        std::int64_t named;
    } cases[] = {
        {333666, ntsc, 333666},    // slot 1 as stamped
        {333667, ntsc, 333666},    // 33.3666667 ms rounded to the unit
        {333665, ntsc, 333665},    // inside slot 0
        {333668, ntsc, 333668},    // inside slot 1
        {1001000, ntsc, 1001000},  // slot 3 starts on a whole unit
        {1001001, ntsc, 1001001},
        {400001, pal, 400001},
        {333668, ogmNtsc, 333668},  // the OGM rate's starts are whole units
        {-3, ntsc, -3},
        {333667, VideoSlotRate{}, 333667},
    };
    for (const auto& c : cases) EXPECT_EQ(SlotStartNamedBy(c.time, c.rate), c.named) << c.time;
}

// An OGM packet covers the frames its length field names (little-endian, 1 to 7 bytes after byte 0), one
// when it names none; Theora packets one each; a field beyond all reason counts as the cap.
TEST(VideoSlots, PacketsCoverTheirLengthField) {
    const std::uint8_t none[] = {0x08, 0xAA};
    const std::uint8_t oneByte[] = {0x48, 0x04, 0xAA};         // L = 1: 4 frames
    const std::uint8_t twoBytes[] = {0x88, 0x02, 0x01, 0xAA};  // L = 2: 258
    const std::uint8_t cut[] = {0x88, 0x02};                   // the field runs past the end
    const std::uint8_t huge[] = {0xCA, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};  // L = 7
    EXPECT_EQ(OgmPacketLength(std::span<const std::uint8_t>(none, sizeof none)).value_or(0), 0u);
    EXPECT_EQ(OgmPacketLength(std::span<const std::uint8_t>(oneByte, sizeof oneByte)).value_or(0), 4u);
    EXPECT_EQ(OgmPacketLength(std::span<const std::uint8_t>(twoBytes, sizeof twoBytes)).value_or(0), 258u);
    EXPECT_EQ(OgmPacketLength(std::span<const std::uint8_t>(cut, sizeof cut)).value_or(0), 0u);
    EXPECT_EQ(OgmPacketLength(std::span<const std::uint8_t>(huge, sizeof huge)).value_or(0),
              0xFFFFFFFFFFFFFFu);
    EXPECT_EQ(OgmPacketLength(std::span<const std::uint8_t>(none, 0)).value_or(0), 0u);

    EXPECT_EQ(VideoPacketSlots(OggCodec::OgmVideo, 0), 1u);
    EXPECT_EQ(VideoPacketSlots(OggCodec::OgmVideo, 4), 4u);
    EXPECT_EQ(VideoPacketSlots(OggCodec::OgmVideo, 0xFFFFFFFFFFFFFFu), kMaxPacketSlots);
    EXPECT_EQ(VideoPacketSlots(OggCodec::Theora, 4), 1u);
}

}  // namespace
