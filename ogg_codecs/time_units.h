// Times in this system are counted in 100-ns units.
#pragma once

#include <cstdint>

inline constexpr std::int64_t kTimeUnitsPerMillisecond = 10000;
inline constexpr std::int64_t kTimeUnitsPerSecond = 1000 * kTimeUnitsPerMillisecond;
