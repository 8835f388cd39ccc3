// The packets of each logical stream of an Ogg file, pulled with libogg, for tests that feed a codec's
// parser or decoder the real packets of a fixture. Header-only so that suites of any folder can use it.
#pragma once

#include <ogg/ogg.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

struct OggStreamPackets {
    int serial = 0;
    std::vector<std::vector<std::uint8_t>> packets;  // in stream order, headers first
    std::int64_t lastGranule = -1;                   // the granule of the stream's last page
};

// The streams of `path` in the order their first pages come; a chained file gives one entry per link. Empty
// when the file cannot be read.
inline std::vector<OggStreamPackets> ReadOggStreams(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<OggStreamPackets> streams;
    std::map<int, std::pair<ogg_stream_state, std::size_t>> open;  // serial -> state, index in `streams`
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(file.size()));
    std::copy(file.begin(), file.end(), buffer);
    ogg_sync_wrote(&sync, static_cast<long>(file.size()));
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) == 1) {
        const int serial = ogg_page_serialno(&page);
        if (ogg_page_bos(&page)) {
            if (auto old = open.find(serial); old != open.end()) {
                ogg_stream_clear(&old->second.first);
                open.erase(old);
            }
            auto& entry = open[serial];
            ogg_stream_init(&entry.first, serial);
            entry.second = streams.size();
            streams.push_back({serial, {}, -1});
        }
        auto it = open.find(serial);
        if (it == open.end()) continue;
        ogg_stream_pagein(&it->second.first, &page);
        OggStreamPackets& stream = streams[it->second.second];
        if (ogg_page_granulepos(&page) >= 0) stream.lastGranule = ogg_page_granulepos(&page);
        ogg_packet packet;
        while (ogg_stream_packetout(&it->second.first, &packet) == 1)
            stream.packets.emplace_back(packet.packet, packet.packet + packet.bytes);
    }
    for (auto& [serial, entry] : open) ogg_stream_clear(&entry.first);
    ogg_sync_clear(&sync);
    return streams;
}
