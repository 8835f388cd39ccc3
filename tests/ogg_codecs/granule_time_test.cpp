#include "ogg_codecs/granule_time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "ogg_codecs/time_units.h"

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

TEST(ExactGranuleTime, ExactValuesComeOutExact) {
    const struct {
        std::int64_t units;
        std::uint64_t numerator, denominator;
        std::int64_t time;
    } cases[] = {
        {1, 30000, 1001, 333666},           // 333666.67, truncated
        {30000, 30000, 1001, 10010000000},  // 1001 s exactly: no drift over many frames
        {3, 30000, 1001, 1001000},          // 3 frames are 100.1 ms
        {441000, 44100, 1, 100000000},      // 10 s
        {1, 3, 1, 3333333},
        {0, 25, 1, 0},
        {kMax / kTimeUnitsPerSecond, 1, 1, kMax / kTimeUnitsPerSecond * kTimeUnitsPerSecond},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExactUnitsToTime(c.units, c.numerator, c.denominator), c.time) << c.units;
    }
    // Products far beyond 64 bits whose quotient fits: 2^63 - 1 samples at 2^64 - 1 per second are just
    // under half a second.
    EXPECT_EQ(ExactUnitsToTime(kMax, 0xFFFFFFFFFFFFFFFFull, 1), 4999999);
    // A granule near the top of its range at the largest rate denominator still converts.
    EXPECT_EQ(ExactUnitsToTime(std::int64_t{1} << 36, 0xFFFFFFFFull, 0xFFFFFFFFull),
              (std::int64_t{1} << 36) * kTimeUnitsPerSecond);
}

TEST(ExactGranuleTime, NoRateNegativeAndOutOfRange) {
    EXPECT_FALSE(ExactUnitsToTime(10, 0, 1));
    EXPECT_FALSE(ExactUnitsToTime(10, 25, 0));
    EXPECT_FALSE(ExactUnitsToTime(-1, 25, 1));
    EXPECT_FALSE(ExactUnitsToTime(kMax, 1, 1));
    EXPECT_FALSE(ExactUnitsToTime(kMax / kTimeUnitsPerSecond + 1, 1, 1));
    EXPECT_FALSE(ExactUnitsToTime(kMax, 1, 0xFFFFFFFFFFFFFFFFull));
    EXPECT_FALSE(ExactTimeToUnits(10, 0, 1));
    EXPECT_FALSE(ExactTimeToUnits(10, 1, 0));
    EXPECT_FALSE(ExactTimeToUnits(-1, 1, 1));
}

TEST(ExactGranuleTime, TimeBackToUnitsOnFrameBoundaries) {
    EXPECT_EQ(ExactTimeToUnits(333666, 30000, 1001), 0);  // just before the end of frame 0
    EXPECT_EQ(ExactTimeToUnits(333667, 30000, 1001), 1);
    EXPECT_EQ(ExactTimeToUnits(10010000000, 30000, 1001), 30000);
    EXPECT_EQ(ExactTimeToUnits(100000000, 44100, 1), 441000);
    EXPECT_EQ(ExactTimeToUnits(kMax, 0xFFFFFFFFFFFFFFFFull, 1), std::nullopt);
    for (std::int64_t frame : {0, 1, 2, 1000, 123456789}) {
        const auto t = ExactUnitsToTime(frame, 24000, 1001);
        ASSERT_TRUE(t);
        // The time of a frame's start is inside that frame, and one unit earlier is inside the one before.
        EXPECT_EQ(ExactTimeToUnits(*t + 1, 24000, 1001), frame);
        if (frame > 0) {
            EXPECT_EQ(ExactTimeToUnits(*t - 1, 24000, 1001), frame - 1);
        }
    }
}

TEST(ExactGranuleTime, ClampedFormWithoutARateOrPastTheRange) {
    EXPECT_EQ(ClampedUnitsToTime(18081, 44100, 1), 4100000);  // exactly 410 ms (0.41 s in double is below)
    EXPECT_EQ(ClampedUnitsToTime(41, 25, 1), 16400000);       // exactly 1640 ms
    EXPECT_EQ(ClampedUnitsToTime(10, 0, 1), 0);
    EXPECT_EQ(ClampedUnitsToTime(10, 25, 0), 0);
    EXPECT_EQ(ClampedUnitsToTime(-5, 25, 1), 0);
    EXPECT_EQ(ClampedUnitsToTime(kMax, 1, 1), kMax);
}

}  // namespace
