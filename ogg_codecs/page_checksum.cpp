#include "ogg_codecs/page_checksum.h"

#include <array>

#include "ogg_codecs/ogg_page.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr std::uint32_t kPolynomial = 0x04C11DB7;
constexpr std::size_t kSlices = 16;
constexpr std::size_t kChecksumField = ogg_page_layout::kChecksum;
constexpr std::size_t kFixedHeader = kOggPageFixedHeaderSize;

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

std::uint32_t TableCrc32(std::uint32_t crc, const unsigned char* p, std::size_t size);

#if defined(__x86_64__)
// x^n modulo the polynomial, for the folding constants.
constexpr std::uint64_t XPowerMod(unsigned n) {
    std::uint64_t r = 1;
    for (unsigned i = 0; i < n; ++i) {
        r <<= 1;
        if (r & (std::uint64_t{1} << 32)) r ^= (std::uint64_t{1} << 32) | kPolynomial;
    }
    return r;
}

// Carry-less multiplication folding. Sixteen message bytes, byte-reversed, are a polynomial of degree below
// 128 with the first byte's top bit as its highest term. A 128-bit remainder X = H x^64 + L carried D bits
// further is H (x^(D+64) mod P) + L (x^D mod P), two 64x32-bit products, which the next D bits of the message
// are added to. Four remainders 64 bytes apart run side by side, then fold into one; the CRC of that one's
// sixteen bytes is the CRC of everything before it, as both are the same modulo P.
#define KRELL_FOLDING __attribute__((target("pclmul,ssse3")))

KRELL_FOLDING inline __m128i LoadReversed(const unsigned char* at) {
    const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), reverse);
}

KRELL_FOLDING inline __m128i Fold(__m128i x, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

KRELL_FOLDING std::uint32_t FoldingCrc32(std::uint32_t crc, const unsigned char* p, std::size_t size) {
    // Low half: x^D mod P for the low 64 bits; high half: x^(D+64) mod P for the high 64 bits.
    const __m128i by512 =
        _mm_set_epi64x(static_cast<long long>(XPowerMod(512 + 64)), static_cast<long long>(XPowerMod(512)));
    const __m128i by128 =
        _mm_set_epi64x(static_cast<long long>(XPowerMod(128 + 64)), static_cast<long long>(XPowerMod(128)));
    __m128i x0 = LoadReversed(p), x1 = LoadReversed(p + 16), x2 = LoadReversed(p + 32),
            x3 = LoadReversed(p + 48);
    // A CRC carried in stands for its value added to the first 32 bits of what follows.
    x0 = _mm_xor_si128(x0, _mm_set_epi32(static_cast<int>(crc), 0, 0, 0));
    p += 64;
    size -= 64;
    while (size >= 64) {
        x0 = _mm_xor_si128(Fold(x0, by512), LoadReversed(p));
        x1 = _mm_xor_si128(Fold(x1, by512), LoadReversed(p + 16));
        x2 = _mm_xor_si128(Fold(x2, by512), LoadReversed(p + 32));
        x3 = _mm_xor_si128(Fold(x3, by512), LoadReversed(p + 48));
        p += 64;
        size -= 64;
    }
    __m128i x = _mm_xor_si128(Fold(x0, by128), x1);
    x = _mm_xor_si128(Fold(x, by128), x2);
    x = _mm_xor_si128(Fold(x, by128), x3);
    while (size >= 16) {
        x = _mm_xor_si128(Fold(x, by128), LoadReversed(p));
        p += 16;
        size -= 16;
    }
    alignas(16) unsigned char rest[16];
    const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    _mm_store_si128(reinterpret_cast<__m128i*>(rest), _mm_shuffle_epi8(x, reverse));
    return TableCrc32(TableCrc32(0, rest, sizeof rest), p, size);
}

#undef KRELL_FOLDING

const bool kHasFolding = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
#endif

}  // namespace

std::uint32_t OggCrc32(std::uint32_t crc, const unsigned char* p, std::size_t size) {
#if defined(__x86_64__)
    if (size >= 64 && kHasFolding) return FoldingCrc32(crc, p, size);
#endif
    return TableCrc32(crc, p, size);
}

namespace {

std::uint32_t TableCrc32(std::uint32_t crc, const unsigned char* p, std::size_t size) {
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

}  // namespace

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
    const unsigned char* field = header + kChecksumField;
    const std::uint32_t stored = std::uint32_t{field[0]} | std::uint32_t{field[1]} << 8 |
                                 std::uint32_t{field[2]} << 16 | std::uint32_t{field[3]} << 24;
    return stored == PageChecksum(header, headerLength, body, bodyLength);
}

void SetPageChecksum(ogg_page& page) {
    if (!page.header || page.header_len < static_cast<long>(kFixedHeader)) return;
    const std::uint32_t crc = PageChecksum(page.header, static_cast<std::size_t>(page.header_len), page.body,
                                           page.body ? static_cast<std::size_t>(page.body_len) : 0);
    for (std::size_t i = 0; i < 4; ++i)
        page.header[kChecksumField + i] = static_cast<unsigned char>(crc >> (8 * i));
}
