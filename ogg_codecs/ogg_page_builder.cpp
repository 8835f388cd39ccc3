/*
 * Writes page headers field by field into memory the caller provides, and builds whole pages on
 * top of that. BuildOggPage sizes the buffer, fills in header and body, and sets the checksum
 * last, since it covers both.
 */
#include "ogg_codecs/ogg_page_builder.h"

#include <algorithm>
#include <cstring>

#include "ogg_codecs/page_checksum.h"

namespace {

// Stores the lowest byte first and drops what lies above `n` bytes: 0x0201 in four bytes is 01 02
// 00 00.
void StoreLe(std::uint8_t* p, std::size_t n, std::uint64_t v) {
    for (std::size_t i = 0; i < n; ++i, v >>= 8) p[i] = static_cast<std::uint8_t>(v);
}

}  // namespace

using namespace ogg_page_layout;

void WriteOggPageHeader(const OggPageFields& fields, std::uint8_t lacingValues, std::uint8_t* header) {
    std::memcpy(header, kOggCapturePattern, sizeof kOggCapturePattern);
    header[kVersion] = fields.version;
    header[kFlags] = fields.flags;
    StoreLe(header + kGranule, 8, static_cast<std::uint64_t>(fields.granule));
    StoreLe(header + kSerial, 4, fields.serial);
    StoreLe(header + kSequence, 4, fields.sequence);
    // The Ogg checksum is computed with its own field taken as zero.
    StoreLe(header + kChecksum, 4, 0);
    header[kLacingCount] = lacingValues;
}

void WriteOggPageHeader(const OggPageFields& fields, std::span<const std::uint8_t> lacing,
                        std::uint8_t* header) {
    // The count is a single byte: 256 values would be stored as 0, hence the limit of 255.
    WriteOggPageHeader(fields, static_cast<std::uint8_t>(lacing.size()), header);
    std::copy(lacing.begin(), lacing.end(), header + kOggPageFixedHeaderSize);
}

void AddOggPageFlags(std::uint8_t* header, std::uint8_t flags) {
    // Can only set bits; clearing one takes another way.
    header[kFlags] |= flags;
}

void SetOggPageSequence(std::uint8_t* header, std::uint32_t sequence) {
    StoreLe(header + kSequence, 4, sequence);
}

std::vector<std::uint8_t> BuildOggPage(const OggPageFields& fields, std::span<const std::uint8_t> lacing,
                                       std::span<const std::uint8_t> body) {
    const std::size_t headerSize = kOggPageFixedHeaderSize + lacing.size();
    std::vector<std::uint8_t> bytes(headerSize + body.size());
    WriteOggPageHeader(fields, lacing, bytes.data());
    std::copy(body.begin(), body.end(), bytes.begin() + static_cast<std::ptrdiff_t>(headerSize));
    // `page` points into `bytes`, so the checksum lands in the vector that is returned.
    ogg_page page{bytes.data(), static_cast<long>(headerSize), bytes.data() + headerSize,
                  static_cast<long>(body.size())};
    SetPageChecksum(page);
    return bytes;
}
