/*
 * Converts between unit counts and times with unsigned 128-bit integers, so no rounding enters
 * before the final truncation. The two exact functions return no value for input they cannot
 * convert, and the clamped one replaces that with a number.
 */
#include "ogg_codecs/granule_time.h"

#include <limits>

#include "ogg_codecs/time_units.h"

namespace {

constexpr auto kMax = static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max());

// value x multiplier x 10^7 / divisor, truncated. value x multiplier is below 2^127; the scaling by 10^7 is
// done on the quotient and the remainder apart so that no intermediate leaves 128 bits.
std::optional<std::int64_t> ScaleUp(std::int64_t value, std::uint64_t multiplier, std::uint64_t divisor) {
    if (value < 0 || multiplier == 0 || divisor == 0) return std::nullopt;
    const unsigned __int128 product = static_cast<unsigned __int128>(value) * multiplier;
    const unsigned __int128 quotient = product / divisor;
    const unsigned __int128 remainder = product % divisor;
    // Checked before multiplying, because a large quotient times 10^7 could wrap even 128 bits.
    // The remainder part can still push the sum past the limit, hence the second check. One unit
    // at 30000/1001 gives quotient 0, remainder 1001 and the result 333666.
    if (quotient > kMax / kTimeUnitsPerSecond) return std::nullopt;
    const unsigned __int128 result =
        quotient * kTimeUnitsPerSecond + remainder * kTimeUnitsPerSecond / divisor;
    if (result > kMax) return std::nullopt;
    return static_cast<std::int64_t>(result);
}

}  // namespace

std::optional<std::int64_t> ExactUnitsToTime(std::int64_t units, std::uint64_t numerator,
                                             std::uint64_t denominator) {
    // The rate is passed swapped, since one unit lasts denominator / numerator seconds.
    return ScaleUp(units, denominator, numerator);
}

std::optional<std::int64_t> ExactTimeToUnits(std::int64_t time, std::uint64_t numerator,
                                             std::uint64_t denominator) {
    if (time < 0 || numerator == 0 || denominator == 0) return std::nullopt;
    // time x numerator / (10^7 x denominator)
    const unsigned __int128 product = static_cast<unsigned __int128>(time) * numerator;
    // Both directions truncate, so a round trip can lose a unit: at 30000/1001, time 333666 gives
    // 0, not 1.
    const unsigned __int128 result =
        product / (static_cast<unsigned __int128>(denominator) * kTimeUnitsPerSecond);
    if (result > kMax) return std::nullopt;
    return static_cast<std::int64_t>(result);
}

std::int64_t ClampedUnitsToTime(std::int64_t units, std::uint64_t numerator, std::uint64_t denominator) {
    // Handled first so that a missing value below can only mean overflow, which becomes the
    // maximum.
    if (units <= 0 || numerator == 0 || denominator == 0) return 0;
    return ExactUnitsToTime(units, numerator, denominator).value_or(std::numeric_limits<std::int64_t>::max());
}
