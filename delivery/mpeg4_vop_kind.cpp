#include "delivery/mpeg4_vop_kind.h"

#include <cstring>

namespace {

// The start code of a VOP header, 00 00 01 B6; the two bits of the byte after it are the coding type.
constexpr BYTE kVopStartCodeEnd = 0xB6;

// Where the next VOP start code from `from` on begins; `size` when there is none with its type byte. The
// whole packet is searched (a second code means a packed bitstream), a picture of up to a megabyte at a seek:
// memchr finds each byte B6, rare in coded data, and the three bytes before it tell whether a code ends
// there.
std::uint32_t FindVop(const BYTE* data, std::uint32_t size, std::uint32_t from) {
    if (size < 5 || from > size - 5) return size;
    // The code's last byte stands at most at size - 2, so that the type byte follows.
    const BYTE* const last = data + size - 2;
    for (const BYTE* p = data + from + 3; p <= last; ++p) {
        p = static_cast<const BYTE*>(
            std::memchr(p, kVopStartCodeEnd, static_cast<std::size_t>(last - p) + 1));
        if (!p) break;
        if (p[-1] == 0x01 && p[-2] == 0x00 && p[-3] == 0x00) return static_cast<std::uint32_t>(p - 3 - data);
    }
    return size;
}

}  // namespace

std::optional<VopKind> SingleVopKind(const BYTE* data, std::uint32_t size) {
    if (!data) return std::nullopt;
    const std::uint32_t vop = FindVop(data, size, 0);
    if (vop == size || FindVop(data, size, vop + 4) != size) return std::nullopt;
    return static_cast<VopKind>(data[vop + 4] >> 6);
}
