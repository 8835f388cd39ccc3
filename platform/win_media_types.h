// Windows picture and sound headers, byte-exact: BITMAPINFOHEADER (40 bytes), WAVEFORMATEX (18 bytes) and
// WAVEFORMATEXTENSIBLE (40 bytes), all little-endian and unpadded.
#pragma once

#include "platform/com_types.h"

#pragma pack(push, 1)
// Describes picture and sound formats as packed structs whose layout equals the stored bytes, so
// they can be copied to and from raw headers. The size assertions stop the build if a field or the
// packing changes. The tags and MakeFourCC supply values for the format fields.
struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    // Positive for rows stored bottom-up, negative for top-down.
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};

struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    // Bytes that follow this struct; 22 for WAVEFORMATEXTENSIBLE (40 - 18).
    WORD cbSize;
};

struct WAVEFORMATEXTENSIBLE {
    WAVEFORMATEX Format;
    WORD wValidBitsPerSample;
    DWORD dwChannelMask;
    // Names the actual format when the tag is WAVE_FORMAT_EXTENSIBLE.
    GUID SubFormat;
};
#pragma pack(pop)

static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(sizeof(WAVEFORMATEX) == 18);
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40);

inline constexpr DWORD BI_RGB = 0;

inline constexpr WORD WAVE_FORMAT_PCM = 0x0001;
inline constexpr WORD WAVE_FORMAT_ADPCM = 0x0002;
inline constexpr WORD WAVE_FORMAT_ALAW = 0x0006;
inline constexpr WORD WAVE_FORMAT_MULAW = 0x0007;
inline constexpr WORD WAVE_FORMAT_IMA_ADPCM = 0x0011;
inline constexpr WORD WAVE_FORMAT_GSM610 = 0x0031;
inline constexpr WORD WAVE_FORMAT_MPEG = 0x0050;
inline constexpr WORD WAVE_FORMAT_MPEGLAYER3 = 0x0055;
inline constexpr WORD WAVE_FORMAT_DOLBY_AC3 = 0x2000;
inline constexpr WORD WAVE_FORMAT_VORBIS = 0x674F;
// Speex (registered as WAVE_FORMAT_SPEEX_VOICE), FLAC (registered), Opus (not registered; the value
// libavformat's RIFF table and Media Foundation's Opus subtype use).
inline constexpr WORD WAVE_FORMAT_SPEEX = 0xA109;
inline constexpr WORD WAVE_FORMAT_FLAC = 0xF1AC;
inline constexpr WORD WAVE_FORMAT_OPUS = 0x704F;
inline constexpr WORD WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

inline constexpr GUID KSDATAFORMAT_SUBTYPE_PCM{
    0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// Four characters packed little-endian: the first character in the lowest byte.
constexpr DWORD MakeFourCC(char a, char b, char c, char d) {
    // The BYTE casts keep a negative char from spreading ones into the upper bytes.
    return static_cast<DWORD>(static_cast<BYTE>(a)) | (static_cast<DWORD>(static_cast<BYTE>(b)) << 8) |
           (static_cast<DWORD>(static_cast<BYTE>(c)) << 16) |
           (static_cast<DWORD>(static_cast<BYTE>(d)) << 24);
}
// Takes exactly four characters plus the terminator.
constexpr DWORD MakeFourCC(const char (&s)[5]) {
    return MakeFourCC(s[0], s[1], s[2], s[3]);
}
