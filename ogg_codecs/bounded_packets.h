// Pages into a libogg stream with a bound on the packet they build: a packet that would grow past
// StreamBounds::kMaxPacketBytes is no frame or block any stream holds (damage or a hostile file). Its bytes
// so far are dropped with the stream state's, and libogg passes over the rest of it on the pages that
// continue it, so that such a packet never takes more memory than the bound.
#pragma once

#include <ogg/ogg.h>

#include "ogg_codecs/stream_bounds.h"

// ogg_stream_pagein's result: 0 when the page was taken.
inline int PageIntoStream(ogg_stream_state* state, ogg_page* page) {
    const long pending = state->body_fill - state->body_returned;
    if (page->body_len > 0 && pending + page->body_len > StreamBounds::kMaxPacketBytes)
        ogg_stream_reset(state);
    return ogg_stream_pagein(state, page);
}
