// The coding type of an MPEG-4 Part 2 packet, read from its one VOP header: found wherever the header
// stands, up to the packet's last byte, and refused where the packet holds none, the header is cut short or
// a second one follows (a packed bitstream). Packets of noise, as large as a 720p intra picture, around the
// headers.
#include "delivery/mpeg4_vop_kind.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

// Random bytes without a VOP start code of their own (no 00 00 01 run): zeros only where they cannot start
// one.
std::vector<BYTE> Noise(std::size_t size) {
    std::mt19937 random(7);
    std::vector<BYTE> bytes(size);
    for (BYTE& b : bytes) b = static_cast<BYTE>(1 + random() % 255);
    for (std::size_t i = 0; i + 1 < size; i += 97) bytes[i] = 0;  // single zeros, never two in a row
    return bytes;
}

// Puts a VOP header of coding type `kind` (two bits) at `at`; `bytes` of the header only (4 leaves out the
// type byte).
void PutVop(std::vector<BYTE>* packet, std::size_t at, int kind, std::size_t bytes = 5) {
    const BYTE header[] = {0, 0, 1, 0xB6, static_cast<BYTE>(kind << 6 | 0x15)};
    for (std::size_t i = 0; i < bytes; ++i) (*packet)[at + i] = header[i];
}

TEST(Mpeg4VopKind, OneHeaderAnywhereTellsTheTypeAndAnyOtherPacketNone) {
    constexpr std::size_t kSize = 700000;
    struct Case {
        std::string name;
        std::vector<std::size_t> vops;   // where whole headers stand
        std::optional<std::size_t> cut;  // where a header without its type byte ends the packet
        std::optional<VopKind> expected;
    };
    const std::vector<Case> cases = {
        {"at the start", {0}, std::nullopt, VopKind::kBidirectional},
        {"behind other headers", {183}, std::nullopt, VopKind::kBidirectional},
        {"its type in the last byte", {kSize - 5}, std::nullopt, VopKind::kBidirectional},
        {"after a zero", {1000}, std::nullopt, VopKind::kBidirectional},
        {"none", {}, std::nullopt, std::nullopt},
        {"two", {10, kSize / 2}, std::nullopt, std::nullopt},
        {"two, the second in the last bytes", {10, kSize - 5}, std::nullopt, std::nullopt},
        {"only one cut short", {}, kSize - 4, std::nullopt},
        {"one and one cut short", {10}, kSize - 4, VopKind::kBidirectional},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<BYTE> packet = Noise(kSize);
        if (c.name == "after a zero") packet[999] = 0;  // 00 00 00 01 B6: the code starts one byte later
        for (std::size_t at : c.vops) PutVop(&packet, at, 2);
        if (c.cut) PutVop(&packet, *c.cut, 2, 4);
        EXPECT_EQ(SingleVopKind(packet.data(), static_cast<std::uint32_t>(packet.size())), c.expected);
    }
    // Every coding type, and packets too short for a header.
    for (int kind = 0; kind < 4; ++kind) {
        std::vector<BYTE> packet = Noise(64);
        PutVop(&packet, 20, kind);
        EXPECT_EQ(SingleVopKind(packet.data(), 64), static_cast<VopKind>(kind));
    }
    const BYTE shortPacket[] = {0, 0, 1, 0xB6};
    EXPECT_EQ(SingleVopKind(shortPacket, 4), std::nullopt);
    EXPECT_EQ(SingleVopKind(shortPacket, 0), std::nullopt);
    EXPECT_EQ(SingleVopKind(nullptr, 0), std::nullopt);
}

}  // namespace
