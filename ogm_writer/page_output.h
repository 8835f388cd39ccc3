// Pages out of a libogg stream state, built exactly as ogg_stream_pageout and ogg_stream_flush build them
// (same page boundaries, flags, granule positions and page numbers, the state left as libogg leaves it),
// but checksummed with the fast page checksum: libogg's own checksum costs more than the rest of the copy.
#pragma once

#include <ogg/ogg.h>

// As ogg_stream_pageout: a page once enough data is in for one (or the stream's first page, or the last
// pages after the end-of-stream mark); 1 with `page` set, 0 when no page is due.
int TakeCompletedPage(ogg_stream_state& state, ogg_page& page);

// As ogg_stream_flush: a page of whatever the state holds; 1 with `page` set, 0 when nothing is left.
int FlushPage(ogg_stream_state& state, ogg_page& page);
