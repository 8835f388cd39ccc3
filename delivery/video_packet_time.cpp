#include "delivery/video_packet_time.h"

#include <algorithm>

#include "ogg_codecs/time_units.h"
#include "ogg_reader/ogm.h"
#include "ogg_reader/ogm_stream_reader.h"

namespace {

constexpr auto kUnitsPerMillisecond = static_cast<double>(kTimeUnitsPerMillisecond);
constexpr std::size_t kTheoraHeaders = 3;

}  // namespace

double VideoPacketStart(const COgm& reader, std::int64_t streamDuration, bool next) {
    const double readerTime =
        static_cast<double>(next ? reader.GetVideoEndTime() : reader.GetVideoStartTime()) /
        kUnitsPerMillisecond;
    const std::int32_t serial = reader.VideoSerial();
    const OgmStreamReader* stream = !reader.HasVideo() ? nullptr : reader.FindReader(serial);
    const auto pages = reader.PageIndex().find(serial);
    const auto packets = reader.PacketIndex().find(serial);
    if (!stream || pages == reader.PageIndex().end() || packets == reader.PacketIndex().end())
        return readerTime;
    const std::size_t cursor = stream->PacketCursor();
    if (!next && cursor == 0) return readerTime;
    const std::size_t packet = next ? cursor : cursor - 1;
    if (reader.IsTheora()) {
        // One frame per packet after the three headers. The page index rounds its times differently from the
        // reader's running sum; counting frames gives the same time whichever way the reader got there. The
        // header's rate fraction makes it exact: a frame duration in whole 100-ns units (333666 for
        // 30000/1001) would drift by a microsecond every 15 frames.
        if (packet < kTheoraHeaders) return readerTime;
        const auto frame = static_cast<double>(packet - kTheoraHeaders);
        std::uint32_t numerator = 0, denominator = 0;
        if (reader.TheoraFrameRate(&numerator, &denominator))
            return frame * 1000.0 * static_cast<double>(denominator) / static_cast<double>(numerator);
        return frame * static_cast<double>(reader.FrameDuration()) / kUnitsPerMillisecond;
    }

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
    const std::int64_t start = SaturatingTimeSub(
        lastEnd,
        SaturatingTimeMul(static_cast<std::int64_t>(lastPacket - packet + 1), reader.FrameDuration()));
    return static_cast<double>(start) / kUnitsPerMillisecond;
}
