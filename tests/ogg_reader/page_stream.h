// Reading back what a test wrote or a reader produced: the pages of an Ogg byte stream, the packets of a
// page stream of one logical stream, and a stream's index made the way the open-time scan makes it.
#pragma once

#include <ogg/ogg.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "ogg_reader/ogm_index.h"
#include "tests/ogg_reader/synthetic_ogg.h"

// Calls `visit` with every page libogg finds in `bytes`, in order, and the offset of the page's first byte;
// bytes libogg skips count in the offsets. The page is valid during the call only.
void ForEachPage(const Bytes& bytes, const std::function<void(ogg_page&, std::int64_t offset)>& visit);

// The pages and packets of a page stream of one logical stream of serial number 0 (as a Vorbis reader
// rebuilds it).
struct PageStream {
    std::vector<int> serials;  // of every page
    std::vector<bool> bos;     // of every page
    std::vector<Bytes> packets;
    std::vector<std::int64_t> granules;  // of every packet
};
PageStream SplitPageStream(const Bytes& bytes);

struct StreamIndex {
    std::vector<OgmPacketIndexEntry> packets;
    std::vector<OgmPageIndexEntry> pages;
};
// The index of `serial` in `file` as the open-time scan makes it: an entry for every page on which a packet
// ends, and for the beginning-of-stream page. Entry e gets the time time(e), a packet the key flag
// key(packet).
StreamIndex IndexStream(const Bytes& file, int serial, const std::function<std::int64_t(std::size_t)>& time,
                        const std::function<bool(const ogg_packet&)>& key);
