/*
 * Works out where each packet ends from the single granule its page carries. The codec row opened
 * on the first header gives the units of a packet, and NextPage adds them to the end of the page
 * before, which it keeps between calls, so pages have to be passed in stream order.
 */
#include "tools/ogmfile/packet_granules.h"

#include <algorithm>

namespace {

ogg_packet PacketOf(std::span<const std::uint8_t> bytes) {
    ogg_packet packet{};
    // The rows only read the bytes.
    packet.packet = const_cast<unsigned char*>(bytes.data());
    packet.bytes = static_cast<long>(bytes.size());
    return packet;
}

}  // namespace

PacketGranules::PacketGranules(std::span<const std::uint8_t> firstHeader) {
    ogg_packet first = PacketOf(firstHeader);
    first.b_o_s = 1;
    codec_ = OpenOggCodecStream(&first);
}

std::int64_t PacketGranules::UnitsOf(const std::vector<std::uint8_t>& bytes) const {
    if (!codec_) return 0;
    ogg_packet packet = PacketOf(bytes);
    return codec_->PacketUnits(&packet).value_or(0);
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
        // Three packets of 960 units on a first page of granule 2568 give max(0, 2568 - 2880) = 0,
        // hence the ends 960, 1920 and 2568.
        start = std::max<std::int64_t>(0, pageGranule - units);
    }
    std::int64_t end = *start;
    for (std::size_t i = 0; i + 1 < page.size(); ++i) {
        const std::int64_t added = UnitsOf(page[i]);
        // One unknown packet leaves every later sum unknown, but the last entry keeps the page's
        // granule.
        if (added == 0) break;
        end += added;
        ends[i] = std::min(end, pageGranule);
    }
    return ends;
}
