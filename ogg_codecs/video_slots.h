// The packet-time model of the video codecs: a video stream is a row of display slots, one per frame period
// of its rate, and every packet covers one or more of them. A Theora packet covers one slot, an empty one
// too (it repeats the picture before it); an OGM video packet covers the frames its length field names
// (ogmmerge writes it where frames were dropped), one when it names none. A picture lasts every slot its
// packet and the empty packets after it cover. Slot times are exact: slot x denominator / numerator seconds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "ogg_codecs/ogg_codec.h"

// Frames per second as a fraction.
struct VideoSlotRate {
    std::uint64_t numerator = 0;
    std::uint64_t denominator = 0;
    bool Usable() const { return numerator != 0 && denominator != 0; }
};

// The rate of an OGM video stream whose header gives one frame in `timeUnit` 100-ns units.
VideoSlotRate OgmVideoSlotRate(std::int64_t timeUnit);

// How many slots a packet covers, given its OGM length field (0 when it has none; see OgmPacketLength). A
// field beyond kMaxPacketSlots (no file drops years of frames in one packet) counts as that many, so that
// sums of slots stay far inside 64 bits.
inline constexpr std::uint32_t kMaxPacketSlots = 1u << 30;
std::uint32_t VideoPacketSlots(OggCodec codec, std::uint64_t lengthField);
// The same for a packet of an OGM video stream, whose packets alone carry a length field.
std::uint32_t OgmVideoPacketSlots(std::uint64_t lengthField);

// Start of `slot` in 100-ns units; nothing without a rate or beyond the 64-bit range.
std::optional<std::int64_t> VideoSlotStart(std::int64_t slot, const VideoSlotRate& rate);
// The slot whose start lies nearest to `time` (100-ns units): page times that were rounded or truncated on
// the way come back to the slot they stand for. 0 for negative times or without a rate.
std::int64_t NearestVideoSlot(std::int64_t time, const VideoSlotRate& rate);
// What a target `time` (100-ns units, rounded from a caller's milliseconds) stands for in the slot model: the
// start of a slot as a picture's time stamp states it (truncated to whole units) when the target names that
// start, whether as stated or as the exact start rounded up to the unit after it (starts at rates like
// 30000/1001 fall between two units); any other time as it is.
std::int64_t SlotStartNamedBy(std::int64_t time, const VideoSlotRate& rate);
