/*
 * Adds the checksum test to FrameOggPage's verdict and finds where to look next after a position
 * that holds no page.
 */
#include "ogg_codecs/ogg_page_probe.h"

#include <cstring>

OggPageProbe ProbeOggPage(const unsigned char* at, std::size_t available) {
    using Kind = OggPageProbe::Kind;
    const OggPageFraming framing = FrameOggPage({at, available});
    switch (framing.kind) {
        case OggPageFraming::Kind::Short:
            return {Kind::NeedMore, 0, framing.need};
        case OggPageFraming::Kind::NotPage:
            return {Kind::NotPage, 0, framing.need};
        case OggPageFraming::Kind::Whole:
            break;
    }
    // A whole page with a wrong checksum is passed over like any other bytes, but `need` keeps its
    // full size.
    if (!framing.page->ChecksumValid()) return {Kind::NotPage, 0, framing.need};
    return {Kind::Page, framing.need, framing.need};
}

std::size_t NextCaptureCandidate(const unsigned char* at, std::size_t available) {
    // Also keeps `available - 1` from wrapping at 0.
    if (available <= 1) return available;
    const void* next = std::memchr(at + 1, kOggCapturePattern[0], available - 1);
    return next ? static_cast<std::size_t>(static_cast<const unsigned char*>(next) - at) : available;
}
