/*
 * Reads Ogg page headers and bodies in place, without copying them. FrameOggPage proves step by
 * step how many bytes are present, and OggPageView::At hands back its result; OggPageHeader::At
 * makes the header checks alone, so its body may lie outside `bytes`. The field readers do no
 * bounds checks of their own and rely on those made before the object was built.
 */
#include "ogg_codecs/ogg_page.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "ogg_codecs/page_checksum.h"

using namespace ogg_page_layout;

namespace {

// Builds the value from the last byte down, so neither alignment nor the host's byte order
// matters: 01 02 00 00 gives 0x0201, 513. `n` may be at most 8, or the upper bytes are shifted
// out.
std::uint64_t LoadLe(const std::uint8_t* p, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = n; i-- > 0;) v = (v << 8) | p[i];
    return v;
}

// The sum of the lacing values of the header of `headerSize` bytes at `header`.
std::size_t BodySizeOf(const std::uint8_t* header, std::size_t headerSize) {
    std::size_t size = 0;
    // Reads up to `headerSize`, so the caller must have checked that the whole header is present.
    for (std::size_t i = kOggPageFixedHeaderSize; i < headerSize; ++i) size += header[i];
    return size;
}

}  // namespace

bool StartsWithOggCapture(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= sizeof kOggCapturePattern &&
           std::memcmp(bytes.data(), kOggCapturePattern, sizeof kOggCapturePattern) == 0;
}

std::size_t FindOggCapture(std::span<const std::uint8_t> bytes) {
    // A pattern cut off by the end is not found: "xxOgg" gives 5, its size.
    const auto found =
        std::search(bytes.begin(), bytes.end(), std::begin(kOggCapturePattern), std::end(kOggCapturePattern));
    return static_cast<std::size_t>(found - bytes.begin());
}

std::optional<std::uint32_t> SerialAtOggPageStart(std::span<const std::uint8_t> bytes) {
    // 18 bytes are enough here, fewer than the 27 of the fixed header.
    if (!StartsWithOggCapture(bytes) || bytes.size() < kSerial + 4) return std::nullopt;
    return static_cast<std::uint32_t>(LoadLe(bytes.data() + kSerial, 4));
}

OggPageFraming FrameOggPage(std::span<const std::uint8_t> bytes) {
    using Kind = OggPageFraming::Kind;
    // The order of libogg's sync layer: it waits for the fixed header before it looks for the capture
    // pattern, then for the lacing values, then for the body.
    if (bytes.size() < kOggPageFixedHeaderSize) return {Kind::Short, kOggPageFixedHeaderSize, std::nullopt};
    if (!StartsWithOggCapture(bytes)) return {Kind::NotPage, kOggPageFixedHeaderSize, std::nullopt};
    const std::uint8_t* h = bytes.data();
    const std::size_t headerSize = kOggPageFixedHeaderSize + h[kLacingCount];
    // The lacing values must be in memory before BodySizeOf adds them up. With lacing 255, 10,
    // `need` goes from 27 to 29 to 294 as more bytes arrive.
    if (bytes.size() < headerSize) return {Kind::Short, headerSize, std::nullopt};
    const std::size_t bodySize = BodySizeOf(h, headerSize);
    const std::size_t size = headerSize + bodySize;
    if (bytes.size() < size) return {Kind::Short, size, std::nullopt};
    return {Kind::Whole, size, OggPageView(h, headerSize, bodySize)};
}

// Lacing 255, 10, 0, 255 gives {0, 265, ends}, {265, 0, ends} and {265, 255, goes on}: a lone 0 is
// an empty packet of its own.
std::vector<OggPagePacket> PacketsOfLacing(std::span<const std::uint8_t> lacing) {
    std::vector<OggPagePacket> packets;
    std::size_t offset = 0, size = 0;
    for (std::uint8_t value : lacing) {
        size += value;
        if (value < 255) {
            packets.push_back({offset, size, true});
            offset += size;
            size = 0;
        }
    }
    // The empty test comes first because back() on an empty span is undefined.
    if (!lacing.empty() && lacing.back() == 255) packets.push_back({offset, size, false});
    return packets;
}

std::optional<OggPageHeader> OggPageHeader::At(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kOggPageFixedHeaderSize || !StartsWithOggCapture(bytes)) return std::nullopt;
    const std::size_t headerSize = kOggPageFixedHeaderSize + bytes[kLacingCount];
    if (bytes.size() < headerSize) return std::nullopt;
    return OggPageHeader(bytes.data(), headerSize, BodySizeOf(bytes.data(), headerSize));
}

std::optional<OggPageHeader> OggPageHeader::Of(const ogg_page& page) {
    // A negative length would turn into a huge size in the cast below.
    if (!page.header || page.header_len <= 0) return std::nullopt;
    return At({page.header, static_cast<std::size_t>(page.header_len)});
}

std::int64_t OggPageHeader::Granule() const {
    // Eight 0xFF bytes come out as -1 through the signed cast.
    return static_cast<std::int64_t>(LoadLe(bytes_ + kGranule, 8));
}

std::uint32_t OggPageHeader::Serial() const {
    return static_cast<std::uint32_t>(LoadLe(bytes_ + kSerial, 4));
}

std::uint32_t OggPageHeader::Sequence() const {
    return static_cast<std::uint32_t>(LoadLe(bytes_ + kSequence, 4));
}

std::uint32_t OggPageHeader::StoredChecksum() const {
    return static_cast<std::uint32_t>(LoadLe(bytes_ + kChecksum, 4));
}

OggPageFields OggPageHeader::Fields() const {
    return {bytes_[kVersion], Flags(), Granule(), Serial(), Sequence()};
}

int OggPageHeader::PacketsEnded() const {
    int ended = 0;
    // A lacing value of 0 counts too: 255, 10, 0 ends two packets.
    for (std::uint8_t value : Lacing()) ended += value < 255 ? 1 : 0;
    return ended;
}

std::optional<OggPageView> OggPageView::At(std::span<const std::uint8_t> bytes) {
    // Short and NotPage both become an empty result; call FrameOggPage to tell them apart.
    return FrameOggPage(bytes).page;
}

OggPageView OggPageView::Framed(const std::uint8_t* bytes, std::size_t pageSize) {
    // Nothing is checked here: a `pageSize` below the header size would wrap the subtraction.
    const std::size_t headerSize = kOggPageFixedHeaderSize + bytes[kLacingCount];
    return OggPageView(bytes, headerSize, pageSize - headerSize);
}

bool OggPageView::ChecksumValid() const {
    return PageChecksumValid(bytes_, headerSize_, bytes_ + headerSize_, bodySize_);
}

ogg_page OggPageView::AsOggPage() const {
    ogg_page page;
    // The cast is needed because libogg's structure has non-const pointers; they still point into
    // the caller's bytes.
    page.header = const_cast<unsigned char*>(bytes_);
    page.header_len = static_cast<long>(headerSize_);
    page.body = const_cast<unsigned char*>(bytes_ + headerSize_);
    page.body_len = static_cast<long>(bodySize_);
    return page;
}
