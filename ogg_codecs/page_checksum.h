// The checksum of an Ogg page: CRC-32 with the polynomial 0x04C11DB7, most significant bit first, starting
// from 0 and without a final inversion, over the whole page with its checksum field (bytes 22 to 25) taken as
// zero. The result is stored little-endian in that field.
//
// Computed by carry-less multiplication folding where the processor has it, otherwise sixteen bytes at a
// time from tables; the results are libogg's.
#pragma once

#include <ogg/ogg.h>

#include <cstddef>
#include <cstdint>

// Continues the CRC `crc` over `size` bytes at `data`. Start with 0.
std::uint32_t OggCrc32(std::uint32_t crc, const unsigned char* data, std::size_t size);

// The checksum of the page made of `header` and `body`; the header's checksum field is read as zero. The
// header must hold at least the 27 bytes of the fixed page header.
std::uint32_t PageChecksum(const unsigned char* header, std::size_t headerLength, const unsigned char* body,
                           std::size_t bodyLength);

// Whether the checksum stored in the page equals the one computed.
bool PageChecksumValid(const unsigned char* header, std::size_t headerLength, const unsigned char* body,
                       std::size_t bodyLength);

// Computes the page's checksum and stores it in its header, as ogg_page_checksum_set does.
void SetPageChecksum(ogg_page& page);
