// The rules by which the open-time scan finds pages in a stretch of file bytes, written as pure functions of
// the bytes so that the parallel scan's workers, its file-order stitcher and the stream readers apply exactly
// the rules of the libogg sync layer that the sequential scan reads through:
// - at the position the walk stands on, fewer than 27 bytes, an incomplete header or an incomplete page wait
//   for more data, which at the end of the file ends the walk;
// - a position that holds "OggS" and a complete page whose checksum holds yields that page, and the walk
//   goes on just behind it;
// - anything else is passed over up to the next 'O' byte after the position.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ogg_codecs/ogg_page.h"

struct OggPageProbe {
    enum class Kind {
        Page,      // a sound page of `length` bytes starts here
        NotPage,   // nothing to take here: pass over to the next 'O'
        NeedMore,  // the bytes available end before the sync layer can decide
    };
    Kind kind;
    std::size_t length;  // Page: the page's length, header included
    std::size_t need;    // bytes from the position the sync layer had to hold to decide
};

// What the sync layer makes of the `available` bytes at `at`.
OggPageProbe ProbeOggPage(const unsigned char* at, std::size_t available);

// The offset from `at` of the next 'O' after `at[0]` within `available` bytes, or `available` when there is
// none.
std::size_t NextCaptureCandidate(const unsigned char* at, std::size_t available);
