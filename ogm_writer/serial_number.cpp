/*
 * Fills buffers with random bytes and draws 31-bit stream numbers from them. GetRandomBytes hands
 * the unfilled tail of the buffer from one source to the next, first getrandom, then /dev/urandom,
 * then a mix of clocks, so it returns with the whole buffer filled and reports no failure.
 * NewSerialNumber takes four such bytes, or one value from the caller's draw, and repeats until
 * the number is not among the used ones.
 */
#include "ogm_writer/serial_number.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

// Reads as much as the source gives; returns the number of bytes filled.
std::size_t FromGetrandom(unsigned char* out, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::getrandom(out + done, count - done, 0);
        if (n < 0 && errno == EINTR) continue;
        // An error or an empty result ends the loop with a short count; GetRandomBytes then asks
        // the next source for the rest only.
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::size_t FromUrandom(unsigned char* out, std::size_t count) {
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::read(fd, out + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return done;
}

// splitmix64 over the clocks and a process-wide counter.
std::uint64_t MixedTimeValue() {
    // The atomic step gives each call its own count, so two threads that read the same clock ticks
    // still mix different inputs.
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t z =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) ^
        (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace

void GetRandomBytes(void* buffer, std::size_t count) {
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = FromGetrandom(out, count);
    if (done < count) done += FromUrandom(out + done, count - done);
    while (done < count) {
        std::uint64_t v = MixedTimeValue();
        std::size_t n = std::min(count - done, sizeof v);
        std::memcpy(out + done, &v, n);
        done += n;
    }
}

std::uint32_t NewSerialNumber(std::span<const std::uint32_t> used,
                              const std::function<std::uint32_t()>& draw) {
    for (;;) {
        std::uint32_t value = 0;
        if (draw) {
            value = draw();
        } else {
            unsigned char bytes[4];
            GetRandomBytes(bytes, sizeof bytes);
            value = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                    static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
        }
        // Masked before the search, so a draw of 0x80000005 is compared as 5. A supplied draw must
        // sooner or later give an unused number, or the loop does not end.
        value &= 0x7FFFFFFFu;
        if (std::find(used.begin(), used.end(), value) == used.end()) return value;
    }
}
