// Times in this system are counted in 100-ns units.
#pragma once

#include <cstdint>

inline constexpr std::int64_t kTimeUnitsPerMillisecond = 10000;
inline constexpr std::int64_t kTimeUnitsPerSecond = 1000 * kTimeUnitsPerMillisecond;

// Sums, differences and products of times that stay at the end of the 64-bit range instead of overflowing:
// a hostile header or granule can name any value, and a time past the range is no time a file reaches.
constexpr std::int64_t SaturatingTimeAdd(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
    return r;
}
constexpr std::int64_t SaturatingTimeSub(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? INT64_MAX : INT64_MIN;
    return r;
}
constexpr std::int64_t SaturatingTimeMul(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (__builtin_mul_overflow(a, b, &r)) return (a < 0) != (b < 0) ? INT64_MIN : INT64_MAX;
    return r;
}
