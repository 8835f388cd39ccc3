// Conversions between counts of frames or samples and times in 100-ns units.
#pragma once

#include <cstdint>
#include <optional>

// `units` frames or samples at `numerator` / `denominator` per second, in 100-ns units, truncated toward
// zero: units x 10^7 x denominator / numerator with a 128-bit intermediate, so exact times come out exact.
// Nothing without a rate (a zero numerator or denominator), for a negative count, or when the time is beyond
// the 64-bit range.
std::optional<std::int64_t> ExactUnitsToTime(std::int64_t units, std::uint64_t numerator,
                                             std::uint64_t denominator);

// The inverse: the number of whole units that have started by `time` (100-ns units), truncated toward zero.
// Nothing without a rate, for a negative time, or beyond the 64-bit range.
std::optional<std::int64_t> ExactTimeToUnits(std::int64_t time, std::uint64_t numerator,
                                             std::uint64_t denominator);

// ExactUnitsToTime for times that must have a value, as the catalogue's: 0 without a rate or for a negative
// count, the end of the 64-bit range for a time beyond it.
std::int64_t ClampedUnitsToTime(std::int64_t units, std::uint64_t numerator, std::uint64_t denominator);
