// Per-stream index records built by the open-time scan, kept in file order.
#pragma once

#include <cstdint>

// One per packet of a stream, headers included, in stream order.
struct OgmPacketIndexEntry {
    bool keyFlag;  // the packet is a key packet (sync point)
    // Display slots an OGM video packet covers (its length field, at least 1; see ogg_codecs/video_slots.h);
    // 1 for every other packet. 0: the scan found the packet foreign to its stream (one of another kind
    // under its serial); it holds no frame and is not delivered.
    std::uint32_t slots = 1;
};

// One per page of a stream on which at least one packet is completed, plus the beginning-of-stream page.
struct OgmPageIndexEntry {
    std::int64_t time;          // 100-ns units for video and audio; granule units (ms) for text
    std::int64_t filePosition;  // offset of the page's first byte
    std::uint32_t
        firstPacket;  // index in the stream's packet index of the first packet completed on this page
};
