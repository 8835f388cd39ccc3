// Writing Ogg page headers (the layout is in ogg_page.h): a new header from its fields, the fields a page
// rewriter changes on a page it copies, and whole pages for tools that assemble files from their parts. A
// header changed here needs its checksum set again (SetPageChecksum, page_checksum.h) once its body is final.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "ogg_codecs/ogg_page.h"

// Writes the fixed part of a header into `header` (at least kOggPageFixedHeaderSize bytes): the capture
// pattern, `fields`, a zero checksum and the count of `lacingValues` that the caller puts behind it.
void WriteOggPageHeader(const OggPageFields& fields, std::uint8_t lacingValues, std::uint8_t* header);
// Writes a whole header: the fixed part and `lacing` (at most 255 values) into
// `header` (kOggPageFixedHeaderSize + lacing.size() bytes).
void WriteOggPageHeader(const OggPageFields& fields, std::span<const std::uint8_t> lacing,
                        std::uint8_t* header);

// Sets the flag bits `flags` in the fixed header at `header`; the others stay.
void AddOggPageFlags(std::uint8_t* header, std::uint8_t flags);
// Replaces the page sequence number in the fixed header at `header`.
void SetOggPageSequence(std::uint8_t* header, std::uint32_t sequence);

// A whole page with its checksum: `fields`, `lacing` (at most 255 values) and `body`, whose size must be the
// sum of the lacing values.
std::vector<std::uint8_t> BuildOggPage(const OggPageFields& fields, std::span<const std::uint8_t> lacing,
                                       std::span<const std::uint8_t> body);
