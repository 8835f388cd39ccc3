/*
 * Cuts an in-memory byte stream into pages with libogg's sync layer and joins those pages into
 * packets again with a stream state. One page walk drives both splitters: each passes it a
 * callback that hands the page to libogg and drains the finished packets before the next page
 * comes. The stream state outlives the walk, so a packet spread over several pages comes out
 * whole.
 */
#include <cstring>

#include "tests/ogg_reader/page_stream.h"

namespace {

// A libogg stream state for the length of a scope.
struct StreamState {
    ogg_stream_state state;
    explicit StreamState(int serial) { ogg_stream_init(&state, serial); }
    ~StreamState() { ogg_stream_clear(&state); }
    StreamState(const StreamState&) = delete;
    StreamState& operator=(const StreamState&) = delete;
};

}  // namespace

void ForEachPage(const Bytes& bytes, const std::function<void(ogg_page&, std::int64_t offset)>& visit) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(bytes.size()));
    if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
    ogg_sync_wrote(&sync, static_cast<long>(bytes.size()));
    std::int64_t offset = 0;
    ogg_page page;
    // A negative result counts skipped bytes, and 0 means that no whole page is left. With 10 zero
    // bytes before a 100-byte page the calls give -10, 100 and 0, and the page is visited at
    // offset 10.
    for (long length; (length = ogg_sync_pageseek(&sync, &page)) != 0;) {
        if (length > 0) visit(page, offset);
        offset += length < 0 ? -length : length;
    }
    ogg_sync_clear(&sync);
}

PageStream SplitPageStream(const Bytes& bytes) {
    PageStream split;
    StreamState stream(0);
    ForEachPage(bytes, [&](ogg_page& page, std::int64_t) {
        split.serials.push_back(ogg_page_serialno(&page));
        split.bos.push_back(ogg_page_bos(&page) != 0);
        ogg_stream_pagein(&stream.state, &page);
        ogg_packet packet;
        while (ogg_stream_packetout(&stream.state, &packet) == 1) {
            // Copied, because the packet points into libogg's own buffer, which the next page may
            // overwrite.
            split.packets.emplace_back(packet.packet, packet.packet + packet.bytes);
            split.granules.push_back(packet.granulepos);
        }
    });
    return split;
}

StreamIndex IndexStream(const Bytes& file, int serial, const std::function<std::int64_t(std::size_t)>& time,
                        const std::function<bool(const ogg_packet&)>& key) {
    StreamIndex index;
    StreamState stream(serial);
    ForEachPage(file, [&](ogg_page& page, std::int64_t offset) {
        if (ogg_page_serialno(&page) != serial) return;
        ogg_stream_pagein(&stream.state, &page);
        const auto first = static_cast<std::uint32_t>(index.packets.size());
        ogg_packet packet;
        while (ogg_stream_packetout(&stream.state, &packet) == 1) index.packets.push_back({key(packet)});
        // `first` was taken before the drain, so a packet belongs to the page it ends on. If three
        // pages finish 1, 0 and 2 packets, the entries get first packets 0 and 1, and the middle
        // page gets none.
        if (index.packets.size() > first || ogg_page_bos(&page))
            index.pages.push_back({time(index.pages.size()), offset, first});
    });
    return index;
}
