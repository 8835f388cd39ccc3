#include "ogg_codecs/video_slots.h"

#include <algorithm>

#include "ogg_codecs/granule_time.h"
#include "ogg_codecs/time_units.h"

VideoSlotRate OgmVideoSlotRate(std::int64_t timeUnit) {
    if (timeUnit <= 0) return {};
    return {static_cast<std::uint64_t>(kTimeUnitsPerSecond), static_cast<std::uint64_t>(timeUnit)};
}

std::uint32_t VideoPacketSlots(OggCodec codec, std::uint64_t lengthField) {
    return codec == OggCodec::OgmVideo ? OgmVideoPacketSlots(lengthField) : 1;
}

std::uint32_t OgmVideoPacketSlots(std::uint64_t lengthField) {
    if (lengthField == 0) return 1;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(lengthField, kMaxPacketSlots));
}

std::optional<std::int64_t> VideoSlotStart(std::int64_t slot, const VideoSlotRate& rate) {
    return ExactUnitsToTime(slot, rate.numerator, rate.denominator);
}

std::int64_t NearestVideoSlot(std::int64_t time, const VideoSlotRate& rate) {
    if (!rate.Usable() || time < 0) return 0;
    // Half a slot later, then truncated: the slot that has started by then is the nearest one.
    const std::optional<std::int64_t> half = ExactUnitsToTime(1, rate.numerator * 2, rate.denominator);
    // At 25/1 half a slot is 200000, so time 390000 becomes 590000, which lies in slot 1.
    std::int64_t shifted = time;
    // The builtin stores the wrapped sum even on overflow, so the plain time is put back.
    if (half && __builtin_add_overflow(time, *half, &shifted)) shifted = time;
    return ExactTimeToUnits(shifted, rate.numerator, rate.denominator).value_or(0);
}

std::int64_t SlotStartNamedBy(std::int64_t time, const VideoSlotRate& rate) {
    if (!rate.Usable() || time < 0) return time;
    const std::int64_t slot = NearestVideoSlot(time, rate);
    const std::optional<std::int64_t> start = VideoSlotStart(slot, rate);
    if (!start || *start == time || *start + 1 != time) return time;
    // The exact start lies after the stated one only when the slot has not begun at the stated unit.
    const std::optional<std::int64_t> begun = ExactTimeToUnits(*start, rate.numerator, rate.denominator);
    return begun && *begun < slot ? *start : time;
}
