#include "delivery/mpeg4_vop_kind.h"

namespace {

// The start code of a VOP header: 00 00 01 B6; the two bits after it are the coding type.
constexpr BYTE kVopStartCode = 0xB6;

// Where the next VOP start code from `from` on begins; `size` when there is none with its type byte.
std::uint32_t FindVop(const BYTE* data, std::uint32_t size, std::uint32_t from) {
    for (std::uint32_t i = from; size >= 5 && i <= size - 5; ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == kVopStartCode) return i;
    return size;
}

}  // namespace

std::optional<VopKind> SingleVopKind(const BYTE* data, std::uint32_t size) {
    if (!data) return std::nullopt;
    const std::uint32_t vop = FindVop(data, size, 0);
    if (vop == size || FindVop(data, size, vop + 4) != size) return std::nullopt;
    return static_cast<VopKind>(data[vop + 4] >> 6);
}
