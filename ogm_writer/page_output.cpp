#include "ogm_writer/page_output.h"

#include <cstdint>
#include <cstring>

#include "ogg_codecs/ogg_page_builder.h"
#include "ogg_codecs/page_checksum.h"

namespace {

// The most data a page takes before it is closed once it holds four packets, as libogg's.
constexpr long kPageFill = 4096;
constexpr int kMaxSegments = 255;

// Builds the next page from the lacing values held in `state` when `force` is set or the page is full.
int TakePage(ogg_stream_state& state, ogg_page& page, bool force, long fill) {
    if (ogg_stream_check(&state)) return 0;
    const int maxSegments =
        state.lacing_fill > kMaxSegments ? kMaxSegments : static_cast<int>(state.lacing_fill);
    if (maxSegments == 0) return 0;

    int segments = 0;
    std::int64_t granule = -1;
    if (state.b_o_s == 0) {
        // The stream's first page holds its first packet only.
        granule = 0;
        for (segments = 0; segments < maxSegments; ++segments) {
            if ((state.lacing_vals[segments] & 0xff) < 255) {
                ++segments;
                break;
            }
        }
    } else {
        // A page closes once it is past `fill` bytes with at least four packets ended on it; packets are
        // not split across pages when they need not be.
        long bytes = 0;
        int packetsDone = 0;
        int packetJustDone = 0;
        for (segments = 0; segments < maxSegments; ++segments) {
            if (bytes > fill && packetJustDone >= 4) {
                force = true;
                break;
            }
            bytes += state.lacing_vals[segments] & 0xff;
            if ((state.lacing_vals[segments] & 0xff) < 255) {
                granule = state.granule_vals[segments];
                packetJustDone = ++packetsDone;
            } else {
                packetJustDone = 0;
            }
        }
        if (segments == kMaxSegments) force = true;
    }
    if (!force) return 0;

    OggPageFields fields;
    if ((state.lacing_vals[0] & 0x100) == 0) fields.flags |= kOggPageContinued;
    if (state.b_o_s == 0) fields.flags |= kOggPageBeginsStream;
    if (state.e_o_s && state.lacing_fill == segments) fields.flags |= kOggPageEndsStream;
    state.b_o_s = 1;
    fields.granule = granule;
    fields.serial = static_cast<std::uint32_t>(state.serialno);
    // A reset stream counts its pages from 0 again.
    if (state.pageno == -1) state.pageno = 0;
    fields.sequence = static_cast<std::uint32_t>(state.pageno++);
    unsigned char* header = state.header;
    WriteOggPageHeader(fields, static_cast<std::uint8_t>(segments), header);
    long bodyBytes = 0;
    for (int i = 0; i < segments; ++i) {
        header[kOggPageFixedHeaderSize + i] = static_cast<unsigned char>(state.lacing_vals[i] & 0xff);
        bodyBytes += header[kOggPageFixedHeaderSize + i];
    }

    page.header = header;
    page.header_len = state.header_fill = static_cast<int>(kOggPageFixedHeaderSize) + segments;
    page.body = state.body_data + state.body_returned;
    page.body_len = bodyBytes;

    state.lacing_fill -= segments;
    std::memmove(state.lacing_vals, state.lacing_vals + segments,
                 static_cast<std::size_t>(state.lacing_fill) * sizeof(*state.lacing_vals));
    std::memmove(state.granule_vals, state.granule_vals + segments,
                 static_cast<std::size_t>(state.lacing_fill) * sizeof(*state.granule_vals));
    state.body_returned += bodyBytes;

    SetPageChecksum(page);
    return 1;
}

}  // namespace

int TakeCompletedPage(ogg_stream_state& state, ogg_page& page) {
    if (ogg_stream_check(&state)) return 0;
    // After the end-of-stream mark everything goes out; the first page goes out as soon as it is in.
    const bool force = (state.e_o_s && state.lacing_fill) || (state.lacing_fill && !state.b_o_s);
    return TakePage(state, page, force, kPageFill);
}

int FlushPage(ogg_stream_state& state, ogg_page& page) {
    return TakePage(state, page, true, kPageFill);
}
