// Serial numbers of new Ogg streams: random, below 2^31, and different from the ones already in use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

// Fills `buffer` from the kernel's random source (getrandom, else /dev/urandom); when neither answers, from a
// mix of clocks and a counter, which still makes numbers differ from call to call.
void GetRandomBytes(void* buffer, std::size_t count);

// Draws numbers from `draw` (GetRandomBytes by default), clears their top bit and returns the first one that
// is not in `used`.
std::uint32_t NewSerialNumber(std::span<const std::uint32_t> used,
                              const std::function<std::uint32_t()>& draw = nullptr);
