/*
 * Turns a format tag and the basic audio parameters into one run of bytes: a WAVEFORMATEX followed
 * by the codec's extension. BuildWaveFormat fills the structure from its arguments, lets the
 * branch for the tag override fields and append to an Extension, then joins the two. The ADPCM
 * helpers test a block size from the file with the same predicates that IsAdpcmBlock offers to
 * callers, so both agree on which sizes are used. Each cbSize is set by hand and has to equal the
 * number of extension bytes appended in that branch.
 */
#include "ogg_reader/wave_format_builder.h"

#include <cmath>
#include <cstring>

#include "platform/win_media_types.h"

namespace {

// Appends little-endian fields of the codec extension.
class Extension {
  public:
    void U16(std::uint32_t v) { Put(v, 2); }
    void U32(std::uint32_t v) { Put(v, 4); }
    // Takes a four-character literal and leaves out its terminating zero.
    void Chars(const char (&s)[5]) { bytes.insert(bytes.end(), s, s + 4); }
    std::vector<BYTE> bytes;

  private:
    // Writes the low n bytes of v, lowest first: 1393 (0x0571) as two bytes becomes 0x71, 0x05.
    void Put(std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) bytes.push_back(static_cast<BYTE>(v >> (8 * i)));
    }
};

// Truncates toward zero and keeps the low 32 bits; values no integer can hold give 0.
std::uint32_t TruncateToU32(double v) {
    // The negated comparison also catches NaN, which compares false with everything. The limit
    // lies just below 2^63, so the cast to int64_t is always defined.
    if (!(std::fabs(v) < 9.2e18)) return 0;
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(v));
}

bool IsVoxwareTag(std::uint32_t tag) {
    return tag == 105 || (tag >= 112 && tag <= 121) || tag == 129;
}
bool IsVorbisTag(std::uint32_t tag) {
    return (tag >= 0x674F && tag <= 0x6751) || (tag >= 0x676F && tag <= 0x6771);
}

// A block the file gives for MS ADPCM: each channel's 7-byte preamble and at least one byte of nibbles, the
// same size for every channel.
bool IsMsAdpcmBlock(std::uint32_t block, std::uint32_t ch) {
    // The channel limits come first, so the division never sees 0 and 7 * ch stays small. The last
    // term is the sample count, which has to fit the 16-bit extension field: 1024 bytes in stereo
    // give (1024 - 14) * 2 / 2 + 2 = 1012.
    return ch > 0 && ch <= 8 && block > 7 * ch && block % ch == 0 && (block - 7 * ch) * 2 / ch + 2 <= 0xFFFF;
}
// A block the file gives for IMA ADPCM: each channel's 4-byte preamble and whole 4-byte words of nibbles.
bool IsImaAdpcmBlock(std::uint32_t block, std::uint32_t ch) {
    return ch > 0 && ch <= 8 && block > 4 * ch && (block - 4 * ch) % (4 * ch) == 0 &&
           (block - 4 * ch) * 2 / ch + 1 <= 0xFFFF;
}

void MsAdpcm(WAVEFORMATEX& w, Extension& ext, std::uint32_t ch, std::uint32_t rate, std::uint32_t given) {
    // Default block bytes for one channel and the samples they hold; the pairs follow the formula
    // used for a given block, as (1024 - 7) * 2 + 2 = 2036. A change to one number needs the other
    // changed with it.
    std::uint32_t block = 1024, samples = 2036;
    if (rate < 12000) {
        block = 256;
        samples = 500;
    } else if (rate < 23000) {
        block = 512;
        samples = 1012;
    }
    // Only the block grows with the channels; samples counts per channel and stays as it is.
    block *= ch;
    if (IsMsAdpcmBlock(given, ch)) {
        // Two samples in the preamble, then two per byte of each channel.
        block = given;
        samples = (block - 7 * ch) * 2 / ch + 2;
    }
    w.nBlockAlign = static_cast<WORD>(block);
    w.wBitsPerSample = 4;
    w.cbSize = 32;
    // Signed 32-bit division of wrapping unsigned products; a track without channels has no byte rate.
    const auto num = static_cast<std::int32_t>(2u * ch * rate * w.nBlockAlign);
    const auto den = static_cast<std::int32_t>(4u * w.nBlockAlign - 26u * ch);
    // Besides a zero divisor, INT32_MIN / -1 is kept out because its result does not fit in 32
    // bits.
    w.nAvgBytesPerSec =
        (den == 0 || (den == -1 && num == INT32_MIN)) ? 0u : static_cast<std::uint32_t>(num / den);
    // The sample count, the number of coefficient pairs and the 7 pairs take 2 + 2 + 28 = 32
    // bytes, the cbSize set above.
    ext.U16(samples);
    ext.U16(7);
    static constexpr std::int16_t kCoefficients[7][2] = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                                                         {240, 0}, {460, -208}, {392, -232}};
    for (const auto& pair : kCoefficients) {
        ext.U16(static_cast<std::uint16_t>(pair[0]));
        ext.U16(static_cast<std::uint16_t>(pair[1]));
    }
}

void ImaAdpcm(WAVEFORMATEX& w, Extension& ext, std::uint32_t ch, std::uint32_t rate, std::uint32_t given) {
    // Without a usable block from the file, the size is 256 bytes per channel, doubled from 22050
    // Hz and again from 44100 Hz. Stereo at 44100 Hz gets 2048 bytes, hence 2040 * 8 / 8 + 1 =
    // 2041 samples and 2048 * 44100 / 2041, cut to 44251 bytes per second.
    std::uint32_t align = 256u * ch;
    if (rate >= 22050) align *= 2;
    if (rate >= 44100) align *= 2;
    if (IsImaAdpcmBlock(given, ch)) align = given;
    w.nBlockAlign = static_cast<WORD>(align);
    w.wBitsPerSample = 4;
    w.cbSize = 2;
    // A track without channels has no block layout: 0 samples per block and no byte rate.
    const auto den = static_cast<std::int32_t>(4u * ch);
    const auto num = static_cast<std::int32_t>((w.nBlockAlign - 4u * ch) * 8u);
    std::uint16_t samples = 0;
    if (den != 0 && !(den == -1 && num == INT32_MIN)) samples = static_cast<std::uint16_t>(num / den + 1);
    w.nAvgBytesPerSec =
        samples == 0
            ? 0u
            : TruncateToU32(static_cast<double>(w.nBlockAlign) * rate / static_cast<double>(samples));
    ext.U16(samples);
}

}  // namespace

bool IsAdpcmBlock(std::uint32_t formatTag, std::int16_t channels, std::uint32_t blockAlign) {
    // A negative channel count becomes a huge unsigned value here and fails the limit of 8 in both
    // predicates.
    const auto ch = static_cast<std::uint32_t>(channels);
    if (formatTag == WAVE_FORMAT_ADPCM) return IsMsAdpcmBlock(blockAlign, ch);
    if (formatTag == WAVE_FORMAT_IMA_ADPCM) return IsImaAdpcmBlock(blockAlign, ch);
    return false;
}

// Gives nothing for a tag without a branch, or for Opus, FLAC and Speex when codecPrivate is empty
// or too long. Other tags ignore codecPrivate, and only the two ADPCM tags look at blockAlign.
std::optional<WaveFormatBlock> BuildWaveFormat(std::uint32_t tag, std::int16_t channels, std::uint32_t rate,
                                               std::int32_t bitsPerSample, std::uint16_t blockAlign,
                                               std::span<const std::uint8_t> codecPrivate) {
    const auto ch = static_cast<std::uint32_t>(channels);
    const auto bits = static_cast<std::uint32_t>(bitsPerSample);
    const std::uint32_t bytes = bits / 8;
    // Zeroed, so a branch that sets no byte rate or cbSize leaves 0 there, as tag 49 does with the
    // byte rate.
    WAVEFORMATEX w{};
    w.wFormatTag = static_cast<WORD>(tag);
    w.nChannels = static_cast<WORD>(ch);
    w.nSamplesPerSec = rate;
    w.wBitsPerSample = static_cast<WORD>(bits);
    Extension ext;
    bool ok = true;

    if (tag == 1) {
        // Multiplies before dividing: 16-bit stereo gives 4 bytes, and at 44100 Hz 176400 bytes
        // per second.
        w.nBlockAlign = static_cast<WORD>(ch * bits / 8);
        w.nAvgBytesPerSec = w.nBlockAlign * rate;
    } else if (tag == 2) {
        MsAdpcm(w, ext, ch, rate, blockAlign);
    } else if (tag == 6 || tag == 7) {
        w.nBlockAlign = static_cast<WORD>(ch);
        w.wBitsPerSample = 8;
        w.nAvgBytesPerSec = ch * rate;
    } else if (tag == 8) {
        w.nBlockAlign = 1;
        w.nAvgBytesPerSec = 16000;
        w.cbSize = 2;
        ext.U16(0);
    } else if (tag == 17) {
        ImaAdpcm(w, ext, ch, rate, blockAlign);
    } else if (tag == 20 || tag == 100) {
        // The channel count passed in is overridden, and the block follows from the bits alone: 4
        // bits give 16 bytes.
        w.nChannels = 1;
        w.nBlockAlign = static_cast<WORD>(bits * 4);
        w.nAvgBytesPerSec = w.nBlockAlign * rate;
        w.cbSize = 4;
        ext.U16(0);
        ext.U16(bits);
    } else if (tag == 49) {
        w.nChannels = 1;
        w.nBlockAlign = 65;
        w.wBitsPerSample = 0;
        w.cbSize = 2;
        ext.U16(320);
    } else if (tag == 64) {
        w.nChannels = 1;
        w.wBitsPerSample = 4;
        w.nBlockAlign = 4;
        w.nAvgBytesPerSec = rate * 4;
        w.cbSize = 2;
        ext.U16(4);
    } else if (tag == 66) {
        w.nChannels = 1;
        // The rate passed in is ignored; the byte rate below is these 8000 samples at 2 bytes
        // each.
        w.nSamplesPerSec = 8000;
        w.wBitsPerSample = 16;
        w.nBlockAlign = 2;
        w.nAvgBytesPerSec = 16000;
    } else if (tag == 80) {
        w.nBlockAlign = 1;
        w.wBitsPerSample = 0;
        w.cbSize = 22;
        ext.U16(1);                // fwHeadLayer
        ext.U32(16000);            // dwHeadBitrate
        ext.U16(ch == 2 ? 1 : 8);  // fwHeadMode: stereo or single channel
        ext.U16(1);                // fwHeadModeExt
        ext.U16(1);                // wHeadEmphasis
        ext.U16(0);                // fwHeadFlags
        ext.U32(0);                // dwPTSLow
        ext.U32(0);                // dwPTSHigh
    } else if (tag == 85) {
        w.nBlockAlign = 1;
        w.cbSize = 12;
        ext.U16(1);     // wID
        ext.U32(2);     // fdwFlags
        ext.U16(0);     // nBlockSize
        ext.U16(1);     // nFramesPerBlock
        ext.U16(1393);  // nCodecDelay
    } else if (IsVoxwareTag(tag)) {
        w.nBlockAlign = 558;
        w.nAvgBytesPerSec = 12016;
        w.cbSize = 16;
        ext.Chars("VOX.");
        ext.U32(8);
        ext.U32(0);
        ext.Chars("VOXz");
    } else if (tag == 131) {
        // The tag written differs from the tag asked for, so the result cannot be matched to the
        // input by its wFormatTag.
        w.wFormatTag = 0x0777;
        w.nChannels = 1;
        w.wBitsPerSample = 16;
        w.nBlockAlign = 2;
        w.nAvgBytesPerSec = rate * 2;
    } else if (tag == 146 || tag == WAVE_FORMAT_DOLBY_AC3) {
        w.nBlockAlign = 1;
        // AC-3 still returns a block, but with this flag false; a caller that tests only whether
        // the optional holds a value does not see the difference.
        ok = tag == 146;
    } else if (tag == 0x5555) {
        // Uses whole bytes per sample, unlike the branch for tag 1: 12 bits in stereo give 2 here
        // and 3 there.
        w.nBlockAlign = static_cast<WORD>(bytes * ch);
        w.nAvgBytesPerSec = w.nBlockAlign * rate;
    } else if (tag == WAVE_FORMAT_OPUS || tag == WAVE_FORMAT_FLAC || tag == WAVE_FORMAT_SPEEX) {
        // The decoders are set up from the stream's first header packet, carried whole as the extension;
        // each stored packet is one slice.
        if (codecPrivate.empty() || codecPrivate.size() > 0xFFFF - sizeof(WAVEFORMATEX)) return std::nullopt;
        w.nBlockAlign = 1;
        // The size check above keeps this cast from losing bits and the whole block within 0xFFFF
        // bytes.
        w.cbSize = static_cast<WORD>(codecPrivate.size());
        ext.bytes.assign(codecPrivate.begin(), codecPrivate.end());
    } else if (IsVorbisTag(tag)) {
        // All the Vorbis tags accepted are written as this single one.
        w.wFormatTag = WAVE_FORMAT_VORBIS;
        w.nBlockAlign = 1;
        w.nAvgBytesPerSec = bytes * ch * 5512500u;
        w.cbSize = 8;
        ext.bytes = {0x01, 0x02, 0x02, 0x20, 0x17, 0x07, 0x02, 0x20};
    } else {
        return std::nullopt;
    }

    WaveFormatBlock block{std::vector<BYTE>(sizeof(WAVEFORMATEX)), ok};
    std::memcpy(block.bytes.data(), &w,
                sizeof w);  // the structure is packed and little-endian on this target
    // The extension has to start directly behind the structure, where cbSize says how many bytes
    // follow.
    block.bytes.insert(block.bytes.end(), ext.bytes.begin(), ext.bytes.end());
    return block;
}
