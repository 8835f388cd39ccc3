/*
 * Judges one position in growing steps (fixed header, lacing values, whole page), reading nothing
 * past `available`; `need` tells how many bytes the verdict took.
 */
#include "ogg_reader/ogg_page_probe.h"

#include <cstring>

#include "ogg_codecs/page_checksum.h"

namespace {
constexpr std::size_t kFixedHeader = 27;
}

OggPageProbe ProbeOggPage(const unsigned char* at, std::size_t available) {
    using Kind = OggPageProbe::Kind;
    if (available < kFixedHeader) return {Kind::NeedMore, 0, kFixedHeader};
    if (std::memcmp(at, "OggS", 4) != 0) return {Kind::NotPage, 0, kFixedHeader};
    const std::size_t headerLength = kFixedHeader + at[26];
    if (available < headerLength) return {Kind::NeedMore, 0, headerLength};
    std::size_t length = headerLength;
    // The lacing values add up to the body length: 255 and 10 after a 29-byte header give 294.
    for (std::size_t i = kFixedHeader; i < headerLength; ++i) length += at[i];
    if (available < length) return {Kind::NeedMore, 0, length};
    if (!PageChecksumValid(at, headerLength, at + headerLength, length - headerLength))
        return {Kind::NotPage, 0, length};
    return {Kind::Page, length, length};
}

std::size_t NextCaptureCandidate(const unsigned char* at, std::size_t available) {
    if (available <= 1) return available;
    // Starting one byte on keeps the walk from finding the same 'O' again and never advancing.
    const void* next = std::memchr(at + 1, 'O', available - 1);
    return next ? static_cast<std::size_t>(static_cast<const unsigned char*>(next) - at) : available;
}
