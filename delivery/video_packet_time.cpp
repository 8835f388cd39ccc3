/*
 * Turns the page index's placing of a video packet into a time in steps: page time in 100-ns
 * units, nearest display slot, slot start in milliseconds. Where the index gives no answer, the
 * reader's own time takes its place. The packet functions keep no state and answer for the
 * reader's current position, so they have to be asked before the next packet is read.
 */
#include "delivery/video_packet_time.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ogg_codecs/ogg_codec_stream.h"
#include "ogg_codecs/time_units.h"
#include "ogg_reader/ogm.h"
#include "ogg_reader/ogm_stream_reader.h"

namespace {

constexpr auto kUnitsPerMillisecond = static_cast<double>(kTimeUnitsPerMillisecond);

const OgmStreamReader* VideoStream(const COgm& reader) {
    return reader.HasVideo() ? reader.FindReader(reader.VideoSerial()) : nullptr;
}

// Start of the packet in 100-ns units as the page index places it: as many frames before the end of its
// page as it and the packets after it on the page cover. The reader's own time where the index cannot place
// it.
std::int64_t VideoPacketPageTime(const COgm& reader, std::int64_t streamDuration, bool next) {
    const std::int64_t readerTime = next ? reader.GetVideoEndTime() : reader.GetVideoStartTime();
    const OgmStreamReader* stream = VideoStream(reader);
    const std::optional<OgmStreamReader::PacketPlace> place =
        stream ? stream->PlacePacket(next, streamDuration) : std::nullopt;
    if (!place || !place->pageEnd) return readerTime;
    // Theora's header packets come before its first frame and take no part in the timing of frames.
    const OggCodecStream* row = stream->CodecStream();
    if (row && place->number < row->HeadersBeforeFirstFrame()) return readerTime;
    // slotsToPageEnd includes the packet's own slots: a page end of 2000000, 3 slots and a frame
    // duration of 400000 give a start of 800000. Saturating keeps extreme values from wrapping
    // round.
    return SaturatingTimeSub(*place->pageEnd,
                             SaturatingTimeMul(place->slotsToPageEnd, reader.FrameDuration()));
}

}  // namespace

bool VideoPacketIsForeign(const COgm& reader) {
    const OgmStreamReader* stream = VideoStream(reader);
    const std::optional<OgmStreamReader::PacketPlace> place =
        stream ? stream->PlacePacket(false, std::nullopt) : std::nullopt;
    // A packet that cannot be placed is not called foreign; that takes a placed one with zero
    // slots.
    return place && place->slots == 0;
}

VideoSlotRate VideoStreamSlotRate(const COgm& reader) {
    std::uint32_t numerator = 0, denominator = 0;
    if (reader.TheoraFrameRate(&numerator, &denominator)) return {numerator, denominator};
    // Theora without a frame rate stays unusable instead of taking a rate from FrameDuration.
    if (reader.IsTheora()) return {};
    return OgmVideoSlotRate(reader.FrameDuration());
}

std::uint32_t DeliveredVideoPacketSlots(const COgm& reader) {
    const OgmStreamReader* stream = VideoStream(reader);
    return OgmVideoPacketSlots(stream ? stream->LengthField() : 0);
}

std::int64_t VideoPacketSlot(const COgm& reader, std::int64_t streamDuration, bool next) {
    return NearestVideoSlot(VideoPacketPageTime(reader, streamDuration, next), VideoStreamSlotRate(reader));
}

double VideoSlotMilliseconds(std::int64_t slot, const VideoSlotRate& rate) {
    return static_cast<double>(VideoSlotStart(slot, rate).value_or(0)) / kUnitsPerMillisecond;
}

double VideoPacketStart(const COgm& reader, std::int64_t streamDuration, bool next) {
    const VideoSlotRate rate = VideoStreamSlotRate(reader);
    // Without a rate there is no slot to snap to and VideoSlotMilliseconds would give 0, so the
    // page time is converted directly.
    if (!rate.Usable())
        return static_cast<double>(VideoPacketPageTime(reader, streamDuration, next)) / kUnitsPerMillisecond;
    return VideoSlotMilliseconds(VideoPacketSlot(reader, streamDuration, next), rate);
}

std::int64_t NearestReaderUnits(double ms) {
    const double units = ms * kUnitsPerMillisecond;
    if (std::isnan(units)) return 0;
    // llround has no defined result outside the 64-bit range; 9.2e18 lies just under 2^63 (about
    // 9.223e18), so infinities and huge products stop here.
    if (units >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (units <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return std::llround(units);
}

double ReaderUnitsToMilliseconds(std::int64_t units) {
    return static_cast<double>(units) / kUnitsPerMillisecond;
}

std::int64_t VideoTargetUnits(const COgm* reader, double ms) {
    const std::int64_t units = NearestReaderUnits(ms);
    return reader ? SlotStartNamedBy(units, VideoStreamSlotRate(*reader)) : units;
}
