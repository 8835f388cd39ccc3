// The OGM stream header record and the layout of OGM packets.
//
// An OGM header packet is one byte (the packet type) followed by the 56-byte little-endian record below.
// Every OGM packet starts with a byte whose bits 0-2 are the packet type (1 stream header, 3 comment, 0 data,
// other non-zero values are further headers), bit 3 the key flag and bits 6-7 plus bit 1 the size L of the
// length field that follows; the payload starts after that field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <optional>
#include <span>

#include "ogg_codecs/time_units.h"

inline constexpr std::size_t kOgmStreamHeaderSize = 56;
// Smallest packet that carries a complete stream header record.
inline constexpr std::size_t kOgmHeaderPacketMinSize = 1 + kOgmStreamHeaderSize;

inline constexpr std::uint8_t kOgmPacketTypeMask = 0x07;
inline constexpr std::uint8_t kOgmPacketTypeHeader = 1;
inline constexpr std::uint8_t kOgmPacketTypeData = 0;
inline constexpr std::uint8_t kOgmPacketKeyFlag = 0x08;

constexpr std::uint8_t OgmPacketType(std::uint8_t byte0) {
    return byte0 & kOgmPacketTypeMask;
}
constexpr bool OgmPacketIsKey(std::uint8_t byte0) {
    return (byte0 & kOgmPacketKeyFlag) != 0;
}
// Size in bytes (0 to 7) of the length field after byte 0.
constexpr std::uint32_t OgmLengthFieldSize(std::uint8_t byte0) {
    return static_cast<std::uint32_t>(((byte0 & 2) << 1) | (byte0 >> 6));
}

// Where the payload of an OGM packet lies: offset from the packet start and size.
struct OgmPayload {
    std::size_t offset;
    std::size_t size;
};
// The payload of a packet of `size` bytes; none when the packet is empty or its length field runs past its
// end. A packet that ends exactly after its length field has an empty payload.
inline std::optional<OgmPayload> OgmPacketPayload(const std::uint8_t* packet, std::size_t size) {
    if (size == 0) return std::nullopt;
    const std::size_t header = 1 + OgmLengthFieldSize(packet[0]);
    if (header > size) return std::nullopt;
    return OgmPayload{header, size - header};
}

// The fields of the record that the reader interprets.
struct OgmStreamHeader {
    char streamType[8];     // "video", "audio" or "text", zero padded
    char subtype[4];        // video: FOURCC; audio: format tag as hexadecimal characters
    std::int64_t timeUnit;  // length of one unit in 100 ns
    std::int64_t samplesPerUnit;
    std::int32_t bufferSize;
    std::int16_t bitsPerSample;
    std::int32_t width;     // video
    std::int32_t height;    // video
    std::int16_t channels;  // audio, the low half of the width slot

    // The record of a stream header packet: packet type 1 and at least kOgmHeaderPacketMinSize bytes.
    static std::optional<OgmStreamHeader> Parse(std::span<const std::uint8_t> packet) {
        if (packet.size() < kOgmHeaderPacketMinSize || OgmPacketType(packet[0]) != kOgmPacketTypeHeader)
            return std::nullopt;
        const std::uint8_t* r = packet.data() + 1;
        OgmStreamHeader h{};
        std::memcpy(h.streamType, r + 0, 8);
        std::memcpy(h.subtype, r + 8, 4);
        h.timeUnit = static_cast<std::int64_t>(ReadLe(r + 16, 8));
        h.samplesPerUnit = static_cast<std::int64_t>(ReadLe(r + 24, 8));
        h.bufferSize = static_cast<std::int32_t>(ReadLe(r + 36, 4));
        h.bitsPerSample = static_cast<std::int16_t>(ReadLe(r + 40, 2));
        h.width = static_cast<std::int32_t>(ReadLe(r + 44, 4));
        h.channels = static_cast<std::int16_t>(ReadLe(r + 44, 2));
        h.height = static_cast<std::int32_t>(ReadLe(r + 48, 4));
        return h;
    }
    bool IsType(const char* type) const { return std::strncmp(streamType, type, std::strlen(type)) == 0; }

    // The audio format tag the subtype spells in hexadecimal characters (read as "%x" reads them); 0
    // (unknown) when it spells none.
    unsigned int FormatTag() const {
        char text[5] = {};
        std::memcpy(text, subtype, 4);
        unsigned int tag = 0;
        if (std::sscanf(text, "%x", &tag) != 1) tag = 0;
        return tag;
    }
    // Units per second as an exact fraction: samples per unit x 10^7 over the time unit, reduced. False when
    // either is not positive or the numerator leaves 64 bits (some 10^12 units per unit and more).
    bool ExactUnitsPerSecond(std::uint64_t* numerator, std::uint64_t* denominator) const {
        if (timeUnit <= 0 || samplesPerUnit <= 0) return false;
        auto samples = static_cast<std::uint64_t>(samplesPerUnit);
        auto unit = static_cast<std::uint64_t>(timeUnit);
        const std::uint64_t common = std::gcd(samples, unit);
        samples /= common;
        unit /= common;
        const std::uint64_t scale = std::gcd(static_cast<std::uint64_t>(kTimeUnitsPerSecond), unit);
        unit /= scale;
        if (__builtin_mul_overflow(samples, static_cast<std::uint64_t>(kTimeUnitsPerSecond) / scale,
                                   numerator))
            return false;
        *denominator = unit;
        return true;
    }
    // Units per second (samples per unit x 10^7 / time unit) in double; 0 when the time unit is 0.
    double UnitsPerSecond() const {
        return timeUnit == 0 ? 0.0
                             : static_cast<double>(samplesPerUnit) * 1e7 / static_cast<double>(timeUnit);
    }

  private:
    static std::uint64_t ReadLe(const std::uint8_t* p, int n) {
        std::uint64_t v = 0;
        for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
        return v;
    }
};
