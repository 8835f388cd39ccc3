#include "ogg_codecs/ogg_page_builder.h"

#include <algorithm>
#include <cstring>

#include "ogg_codecs/page_checksum.h"

namespace {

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
    StoreLe(header + kChecksum, 4, 0);
    header[kLacingCount] = lacingValues;
}

void WriteOggPageHeader(const OggPageFields& fields, std::span<const std::uint8_t> lacing,
                        std::uint8_t* header) {
    WriteOggPageHeader(fields, static_cast<std::uint8_t>(lacing.size()), header);
    std::copy(lacing.begin(), lacing.end(), header + kOggPageFixedHeaderSize);
}

void AddOggPageFlags(std::uint8_t* header, std::uint8_t flags) {
    header[kFlags] |= flags;
}

void SetOggPageSequence(std::uint8_t* header, std::uint32_t sequence) {
    StoreLe(header + kSequence, 4, sequence);
}

std::vector<std::uint8_t> BuildOggPage(const OggPageFields& fields, std::span<const std::uint8_t> lacing,
                                       std::span<const std::uint8_t> body) {
    std::vector<std::uint8_t> page(kOggPageFixedHeaderSize + lacing.size() + body.size());
    WriteOggPageHeader(fields, lacing, page.data());
    const std::size_t headerSize = kOggPageFixedHeaderSize + lacing.size();
    std::copy(body.begin(), body.end(), page.begin() + static_cast<std::ptrdiff_t>(headerSize));
    const std::uint32_t crc = PageChecksum(page.data(), headerSize, page.data() + headerSize, body.size());
    StoreLe(page.data() + kChecksum, 4, crc);
    return page;
}
