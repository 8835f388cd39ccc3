#include "tools/ogmfile/packet_granules.h"

#include <algorithm>

PacketGranules::PacketGranules(std::span<const std::uint8_t> firstHeader) {
    if (IsOpusHead(firstHeader)) {
        opus_ = true;
    } else if (const std::optional<SpeexHeader> speex = ParseSpeexHeader(firstHeader)) {
        speexPacketUnits_ = std::int64_t{speex->framesPerPacket} * speex->ModeFrameSize();
    }
}

std::int64_t PacketGranules::UnitsOf(std::span<const std::uint8_t> packet) const {
    if (opus_) return OpusPacketSamples(packet);
    return packet.empty() ? 0 : speexPacketUnits_;
}

std::vector<std::int64_t> PacketGranules::NextPage(const std::vector<std::vector<std::uint8_t>>& page,
                                                   std::int64_t pageGranule) {
    std::vector<std::int64_t> ends(page.size(), -1);
    if (page.empty()) return ends;
    ends.back() = pageGranule;
    std::optional<std::int64_t> start = previousEnd_;
    previousEnd_ = pageGranule;
    if (!start) {
        std::int64_t units = 0;
        for (const std::vector<std::uint8_t>& packet : page) {
            const std::int64_t added = UnitsOf(packet);
            if (added == 0) return ends;
            units += added;
        }
        start = std::max<std::int64_t>(0, pageGranule - units);
    }
    std::int64_t end = *start;
    for (std::size_t i = 0; i + 1 < page.size(); ++i) {
        const std::int64_t added = UnitsOf(page[i]);
        if (added == 0) break;
        end += added;
        ends[i] = std::min(end, pageGranule);
    }
    return ends;
}
