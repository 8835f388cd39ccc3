#include "ogg_codecs/page_checksum.h"

#include <array>

namespace {

constexpr std::uint32_t kPolynomial = 0x04C11DB7;
constexpr std::size_t kSlices = 16;
constexpr std::size_t kChecksumField = 22;  // offset of the stored checksum in the page header
constexpr std::size_t kFixedHeader = 27;

// tables[k][b]: the CRC of byte b followed by k zero bytes. Sixteen bytes then fold into the CRC with one
// lookup each, independent of one another.
using Tables = std::array<std::array<std::uint32_t, 256>, kSlices>;

constexpr Tables MakeTables() {
    Tables t{};
    for (std::uint32_t b = 0; b < 256; ++b) {
        std::uint32_t r = b << 24;
        for (int i = 0; i < 8; ++i) r = (r & 0x80000000u) ? (r << 1) ^ kPolynomial : r << 1;
        t[0][b] = r;
    }
    for (std::size_t k = 1; k < kSlices; ++k)
        for (std::size_t b = 0; b < 256; ++b) t[k][b] = (t[k - 1][b] << 8) ^ t[0][t[k - 1][b] >> 24];
    return t;
}

constexpr Tables kTables = MakeTables();

inline std::uint32_t LoadBigEndian(const unsigned char* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

}  // namespace

std::uint32_t OggCrc32(std::uint32_t crc, const unsigned char* p, std::size_t size) {
    const auto& t = kTables;
    while (size >= kSlices) {
        const std::uint32_t a = crc ^ LoadBigEndian(p);
        crc = t[15][a >> 24] ^ t[14][(a >> 16) & 0xFF] ^ t[13][(a >> 8) & 0xFF] ^ t[12][a & 0xFF] ^
              t[11][p[4]] ^ t[10][p[5]] ^ t[9][p[6]] ^ t[8][p[7]] ^ t[7][p[8]] ^ t[6][p[9]] ^ t[5][p[10]] ^
              t[4][p[11]] ^ t[3][p[12]] ^ t[2][p[13]] ^ t[1][p[14]] ^ t[0][p[15]];
        p += kSlices;
        size -= kSlices;
    }
    while (size-- > 0) crc = (crc << 8) ^ t[0][(crc >> 24) ^ *p++];
    return crc;
}

std::uint32_t PageChecksum(const unsigned char* header, std::size_t headerLength, const unsigned char* body,
                           std::size_t bodyLength) {
    static constexpr unsigned char kZeros[4] = {};
    std::uint32_t crc = OggCrc32(0, header, kChecksumField);
    crc = OggCrc32(crc, kZeros, sizeof kZeros);
    crc = OggCrc32(crc, header + kChecksumField + 4, headerLength - kChecksumField - 4);
    return OggCrc32(crc, body, bodyLength);
}

bool PageChecksumValid(const unsigned char* header, std::size_t headerLength, const unsigned char* body,
                       std::size_t bodyLength) {
    if (headerLength < kFixedHeader) return false;
    const std::uint32_t stored = std::uint32_t{header[22]} | std::uint32_t{header[23]} << 8 |
                                 std::uint32_t{header[24]} << 16 | std::uint32_t{header[25]} << 24;
    return stored == PageChecksum(header, headerLength, body, bodyLength);
}

void SetPageChecksum(ogg_page& page) {
    if (!page.header || page.header_len < static_cast<long>(kFixedHeader)) return;
    const std::uint32_t crc = PageChecksum(page.header, static_cast<std::size_t>(page.header_len), page.body,
                                           page.body ? static_cast<std::size_t>(page.body_len) : 0);
    for (std::size_t i = 0; i < 4; ++i)
        page.header[kChecksumField + i] = static_cast<unsigned char>(crc >> (8 * i));
}
