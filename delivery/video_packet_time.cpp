#include "delivery/video_packet_time.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ogg_codecs/theora_header.h"
#include "ogg_codecs/time_units.h"
#include "ogg_reader/ogm.h"
#include "ogg_reader/ogm_stream_reader.h"

namespace {

constexpr auto kUnitsPerMillisecond = static_cast<double>(kTimeUnitsPerMillisecond);

// Start of the packet in 100-ns units as the page index places it; the reader's own time where the index
// cannot.
std::int64_t VideoPacketPageTime(const COgm& reader, std::int64_t streamDuration, bool next) {
    const std::int64_t readerTime = next ? reader.GetVideoEndTime() : reader.GetVideoStartTime();
    const std::int32_t serial = reader.VideoSerial();
    const OgmStreamReader* stream = !reader.HasVideo() ? nullptr : reader.FindReader(serial);
    const auto pages = reader.PageIndex().find(serial);
    const auto packets = reader.PacketIndex().find(serial);
    if (!stream || pages == reader.PageIndex().end() || packets == reader.PacketIndex().end())
        return readerTime;
    const std::size_t cursor = stream->PacketCursor();
    if (!next && cursor == 0) return readerTime;
    const std::size_t packet = next ? cursor : cursor - 1;
    if (reader.IsTheora() && packet < kTheoraHeaderPackets) return readerTime;

    // The page on which the packet is completed, and the time at which the last frame of that page ends: the
    // next entry's time (a page entry holds the time reached before its page), or the stream's duration for
    // the last page.
    const auto& index = pages->second;
    const auto after =
        std::upper_bound(index.begin(), index.end(), packet,
                         [](std::size_t p, const OgmPageIndexEntry& e) { return p < e.firstPacket; });
    if (after == index.begin()) return readerTime;
    std::int64_t lastEnd = streamDuration;
    std::size_t lastPacket = packets->second.size() - 1;
    if (after != index.end()) {
        lastEnd = after->time;
        if (after->firstPacket == 0) return readerTime;
        lastPacket = after->firstPacket - 1;
    }
    if (packet > lastPacket) return readerTime;
    // The packet starts as many frames before the page's end as it and the packets after it on the page
    // cover.
    std::int64_t frames = 0;
    for (std::size_t p = packet; p <= lastPacket; ++p) frames += packets->second[p].slots;
    return SaturatingTimeSub(lastEnd, SaturatingTimeMul(frames, reader.FrameDuration()));
}

}  // namespace

bool VideoPacketIsForeign(const COgm& reader) {
    const OgmStreamReader* stream = !reader.HasVideo() ? nullptr : reader.FindReader(reader.VideoSerial());
    const auto packets = reader.PacketIndex().find(reader.VideoSerial());
    if (!stream || packets == reader.PacketIndex().end()) return false;
    const std::size_t cursor = stream->PacketCursor();
    return cursor > 0 && cursor <= packets->second.size() && packets->second[cursor - 1].slots == 0;
}

VideoSlotRate VideoStreamSlotRate(const COgm& reader) {
    std::uint32_t numerator = 0, denominator = 0;
    if (reader.TheoraFrameRate(&numerator, &denominator)) return {numerator, denominator};
    if (reader.IsTheora()) return {};
    return OgmVideoSlotRate(reader.FrameDuration());
}

OggCodec VideoStreamCodec(const COgm& reader) {
    return reader.IsTheora() ? OggCodec::Theora : OggCodec::OgmVideo;
}

std::int64_t VideoPacketSlot(const COgm& reader, std::int64_t streamDuration, bool next) {
    return NearestVideoSlot(VideoPacketPageTime(reader, streamDuration, next), VideoStreamSlotRate(reader));
}

double VideoSlotMilliseconds(std::int64_t slot, const VideoSlotRate& rate) {
    return static_cast<double>(VideoSlotStart(slot, rate).value_or(0)) / kUnitsPerMillisecond;
}

double VideoPacketStart(const COgm& reader, std::int64_t streamDuration, bool next) {
    const VideoSlotRate rate = VideoStreamSlotRate(reader);
    if (!rate.Usable())
        return static_cast<double>(VideoPacketPageTime(reader, streamDuration, next)) / kUnitsPerMillisecond;
    return VideoSlotMilliseconds(VideoPacketSlot(reader, streamDuration, next), rate);
}

std::int64_t NearestReaderUnits(double ms) {
    const double units = ms * kUnitsPerMillisecond;
    if (std::isnan(units)) return 0;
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
