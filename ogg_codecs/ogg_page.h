// Ogg pages as bytes in memory: the layout of a page header, how far some bytes make up a page, and a view of
// a page's fields, lacing, packets and body. Every part of the tree that looks at page bytes itself rather
// than through libogg's sync layer reads them here: the scan's block workers and the stream readers' framing
// (through the probe, ogg_page_probe.h), the damage report, the index cache, the writer and the tool (the
// builder, ogg_page_builder.h) and the fuzzers' structure mutator.
//
// A page: the capture pattern "OggS", the version (0), the flags, the granule position (64 bits), the serial
// number, the page sequence number and the checksum (32 bits each, all little-endian), the number of lacing
// values (a byte), the lacing values, then the body: the packets' bytes, which the lacing values cut into
// segments of up to 255 bytes. A lacing value below 255 ends a packet; a page that ends on 255 leaves its
// last packet to go on in the next page.
#pragma once

#include <ogg/ogg.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The four bytes every page begins with.
inline constexpr char kOggCapturePattern[4] = {'O', 'g', 'g', 'S'};
// The fixed part of a page header, before the lacing values.
inline constexpr std::size_t kOggPageFixedHeaderSize = 27;
// The longest header (255 lacing values) and the longest page (255 segments of 255 bytes).
inline constexpr std::size_t kOggPageLargestHeaderSize = kOggPageFixedHeaderSize + 255;
inline constexpr std::size_t kOggPageLargestSize = kOggPageLargestHeaderSize + 255 * 255;

// Where each field of the fixed header lies, from the page's first byte.
namespace ogg_page_layout {
inline constexpr std::size_t kVersion = 4;
inline constexpr std::size_t kFlags = 5;
inline constexpr std::size_t kGranule = 6;    // 8 bytes
inline constexpr std::size_t kSerial = 14;    // 4 bytes
inline constexpr std::size_t kSequence = 18;  // 4 bytes
inline constexpr std::size_t kChecksum = 22;  // 4 bytes
inline constexpr std::size_t kLacingCount = 26;
}  // namespace ogg_page_layout

// The bits of the flags byte.
inline constexpr std::uint8_t kOggPageContinued = 0x01;     // the first packet began on an earlier page
inline constexpr std::uint8_t kOggPageBeginsStream = 0x02;  // the stream's first page
inline constexpr std::uint8_t kOggPageEndsStream = 0x04;    // the stream's last page

// Whether `bytes` begin with the capture pattern.
bool StartsWithOggCapture(std::span<const std::uint8_t> bytes);
// The offset of the first whole capture pattern in `bytes`; bytes.size() when there is none.
std::size_t FindOggCapture(std::span<const std::uint8_t> bytes);
// The serial number of a page whose first bytes `bytes` are, also when its header is cut short: none unless
// they begin with the capture pattern and reach past the serial number.
std::optional<std::uint32_t> SerialAtOggPageStart(std::span<const std::uint8_t> bytes);

// The fields of a page header other than its lacing, as read from a page or written into a new one.
struct OggPageFields {
    std::uint8_t version = 0;
    std::uint8_t flags = 0;
    std::int64_t granule = -1;
    std::uint32_t serial = 0;
    std::uint32_t sequence = 0;
    bool operator==(const OggPageFields&) const = default;
};

// One packet's piece of a page body: where it starts in the body, its size, and whether it ends on this
// page (otherwise it goes on in the next).
struct OggPagePacket {
    std::size_t offset;
    std::size_t size;
    bool ends;
    bool operator==(const OggPagePacket&) const = default;
};
// The packet pieces that `lacing` cuts a body into, in order.
std::vector<OggPagePacket> PacketsOfLacing(std::span<const std::uint8_t> lacing);

// A page header, fixed part and lacing values, over bytes the caller keeps; it is valid while they are. The
// body need not be in memory.
class OggPageHeader {
  public:
    // The header at the start of `bytes`, when they begin with the capture pattern and hold it whole.
    static std::optional<OggPageHeader> At(std::span<const std::uint8_t> bytes);
    // The header of a page in libogg's structure (its header part, whatever holds the body).
    static std::optional<OggPageHeader> Of(const ogg_page& page);

    std::uint8_t Version() const { return bytes_[ogg_page_layout::kVersion]; }
    std::uint8_t Flags() const { return bytes_[ogg_page_layout::kFlags]; }
    bool Continued() const { return (Flags() & kOggPageContinued) != 0; }
    bool BeginsStream() const { return (Flags() & kOggPageBeginsStream) != 0; }
    bool EndsStream() const { return (Flags() & kOggPageEndsStream) != 0; }
    // -1: no packet ends on the page.
    std::int64_t Granule() const;
    std::uint32_t Serial() const;
    std::uint32_t Sequence() const;
    std::uint32_t StoredChecksum() const;
    OggPageFields Fields() const;

    std::span<const std::uint8_t> Lacing() const {
        return {bytes_ + kOggPageFixedHeaderSize, headerSize_ - kOggPageFixedHeaderSize};
    }
    std::span<const std::uint8_t> HeaderBytes() const { return {bytes_, headerSize_}; }
    std::size_t HeaderSize() const { return headerSize_; }
    std::size_t BodySize() const { return bodySize_; }
    std::size_t PageSize() const { return headerSize_ + bodySize_; }
    // The packets that end on the page, as ogg_page_packets counts them.
    int PacketsEnded() const;
    // Whether the page's last packet goes on in the next page.
    bool LastPacketGoesOn() const {
        return headerSize_ > kOggPageFixedHeaderSize && bytes_[headerSize_ - 1] == 255;
    }
    std::vector<OggPagePacket> Packets() const { return PacketsOfLacing(Lacing()); }

  protected:
    OggPageHeader(const std::uint8_t* bytes, std::size_t headerSize, std::size_t bodySize)
        : bytes_(bytes), headerSize_(headerSize), bodySize_(bodySize) {}

    const std::uint8_t* bytes_;
    std::size_t headerSize_;
    std::size_t bodySize_;
};

struct OggPageFraming;

// A whole page, header and body, over bytes the caller keeps; it is valid while they are.
class OggPageView : public OggPageHeader {
  public:
    // The page at the start of `bytes`, when it is whole in them (FrameOggPage says Whole).
    static std::optional<OggPageView> At(std::span<const std::uint8_t> bytes);
    // The page of `pageSize` bytes at `bytes` that framing (FrameOggPage, the probe) found whole before,
    // taken again without walking its lacing values.
    static OggPageView Framed(const std::uint8_t* bytes, std::size_t pageSize);

    std::span<const std::uint8_t> Body() const { return {bytes_ + headerSize_, bodySize_}; }
    std::span<const std::uint8_t> Bytes() const { return {bytes_, PageSize()}; }
    // Whether the stored checksum is the one the page's bytes give.
    bool ChecksumValid() const;
    // The page as libogg's structure, for the stream functions, which only read it.
    ogg_page AsOggPage() const;

  private:
    friend OggPageFraming FrameOggPage(std::span<const std::uint8_t> bytes);
    OggPageView(const std::uint8_t* bytes, std::size_t headerSize, std::size_t bodySize)
        : OggPageHeader(bytes, headerSize, bodySize) {}
};

// How far the bytes at the start of a run make up a page, by the rules libogg's sync layer frames pages by
// (its checksum is not looked at here).
struct OggPageFraming {
    enum class Kind {
        Whole,    // a whole page of `need` bytes
        NotPage,  // at least the fixed header's length of bytes, not beginning with the capture pattern
        Short,    // the bytes end before framing is done: fewer than the fixed header, or the capture pattern
                  // with the lacing values or the body cut short
    };
    Kind kind;
    // The bytes from the start that framing looked at (NotPage) or needs: the fixed header, then the whole
    // header once its lacing count is in, then the whole page once its lacing values are.
    std::size_t need;
    std::optional<OggPageView> page;  // Whole: the page
};
OggPageFraming FrameOggPage(std::span<const std::uint8_t> bytes);
