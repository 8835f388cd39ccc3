// An Ogg file taken apart into its pages and the bytes between them, to be changed field by field and put
// back together with every page's checksum recomputed. The structure-aware fuzz mutator and the hostile-file
// sweep of the tests share it, so that both make files the reader does not drop at the checksum.
//
// Splitting does not check checksums: a page is any "OggS" with a version byte, a segment table and a body
// that fit in what is left, so files damaged by earlier mutations still split into pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using OggBytes = std::vector<std::uint8_t>;

struct OggPageRecord {
    std::uint8_t version = 0;
    std::uint8_t flags = 0;  // 1 continued, 2 beginning of stream, 4 end of stream
    std::int64_t granule = 0;
    std::uint32_t serial = 0;
    std::uint32_t sequence = 0;
    OggBytes lacing;  // at most 255 values
    OggBytes body;    // as long as the lacing values add up to

    // The packets' sizes and where they start in the body; the last one is open when the lacing ends in 255.
    struct Segment {
        std::size_t offset, size;
        bool complete;
    };
    std::vector<Segment> Packets() const;
    // Replaces the packet at `index` of Packets() by `bytes` and lays the lacing out anew; false when the
    // page would need more than 255 lacing values.
    bool ReplacePacket(std::size_t index, const OggBytes& bytes);
};

// A page, or a stretch of bytes that is no page (junk, a cut page).
struct OggChunk {
    bool isPage = false;
    OggPageRecord page;
    OggBytes junk;
};

struct OggFileLayout {
    std::vector<OggChunk> chunks;

    static OggFileLayout Split(const std::uint8_t* data, std::size_t size);
    // The bytes again, each page with its checksum computed from its contents.
    OggBytes Join() const;
    std::size_t PageCount() const;
    // The page number `n` (in file order, junk not counted).
    OggPageRecord& Page(std::size_t n);
};

// A field of a stream's first header packet: where it lies in the packet and how it is stored.
struct StreamHeaderField {
    const char* name;
    std::size_t offset;  // from the start of the packet
    std::size_t size;    // 1 to 8 bytes
    bool bigEndian;
};

// The fields of the identification header that `packet` is (OGM stream header, Theora or Vorbis
// identification), or an empty list for any other packet.
const std::vector<StreamHeaderField>& HeaderFieldsOf(const OggBytes& packet);
std::uint64_t ReadField(const OggBytes& packet, const StreamHeaderField& field);
void WriteField(OggBytes& packet, const StreamHeaderField& field, std::uint64_t value);

// The values worth trying in a field of `size` bytes: 0, 1, all ones (-1), the largest and smallest signed
// and the largest unsigned value, and the neighbours of `current`.
std::vector<std::uint64_t> EdgeValues(std::size_t size, std::uint64_t current);
