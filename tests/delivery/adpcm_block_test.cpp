// ADPCM audio in OGM streams, built here with libogg from the WAV fixtures (ogmmerge takes no ADPCM): the
// block size is taken from the stream header or, where it gives none, from the packet sizes, so that files
// with blocks other than the sample rate's usual one (ffmpeg writes 1024-byte blocks by default) decode to
// ffmpeg's decode of the source WAV.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "../ogg_reader/synthetic_ogg.h"
#include "delivery_test_support.h"

namespace {

// The format and data chunks of a WAV file.
struct WavFile {
    WAVEFORMATEX format{};
    std::vector<BYTE> data;
};

std::uint32_t Le32(const std::vector<BYTE>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

WavFile ReadWav(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<BYTE> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    WavFile wav;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::uint32_t size = Le32(bytes, at + 4);
        if (at + 8 + size > bytes.size()) break;
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0)
            std::memcpy(&wav.format, &bytes[at + 8], std::min<std::size_t>(size, sizeof(wav.format)));
        if (std::memcmp(&bytes[at], "data", 4) == 0)
            wav.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at + 8),
                            bytes.begin() + static_cast<std::ptrdiff_t>(at + 8 + size));
        at += 8 + size + (size & 1);
    }
    return wav;
}

// Samples per channel one block holds.
std::uint32_t SamplesPerBlock(const WAVEFORMATEX& f) {
    const std::uint32_t ch = f.nChannels, block = f.nBlockAlign;
    return f.wFormatTag == WAVE_FORMAT_ADPCM ? (block - 7 * ch) * 2 / ch + 2 : (block - 4 * ch) * 2 / ch + 1;
}

// An OGM file of the WAV's blocks, one block a packet and a page, with `headerBlockAlign` in the stream
// header's block field.
std::string WriteAdpcmOgm(const std::string& name, const WavFile& wav, std::uint16_t headerBlockAlign) {
    SyntheticOgg ogg;
    char subtype[5];
    std::snprintf(subtype, sizeof(subtype), "%04X", wav.format.wFormatTag);
    const std::int32_t channelsAndBlock = wav.format.nChannels | (std::int32_t{headerBlockAlign} << 16);
    ogg.Page(1, OgmHeader("audio", subtype, 10000000, wav.format.nSamplesPerSec, 4, channelsAndBlock, 0), 0);
    ogg.Page(1, OgmComment(), 0);
    const std::size_t block = wav.format.nBlockAlign;
    const std::size_t blocks = wav.data.size() / block;
    for (std::size_t i = 0; i < blocks; ++i) {
        Bytes packet(1 + block);
        packet[0] = 0x08;  // a data packet with the key flag and no length field
        std::memcpy(&packet[1], &wav.data[i * block], block);
        ogg.Page(1, packet, static_cast<std::int64_t>((i + 1) * SamplesPerBlock(wav.format)),
                 i + 1 == blocks);
    }
    return ogg.Write(name);
}

std::vector<std::int16_t> ReadAllPcm(IOGMFile3* c) {
    std::vector<std::int16_t> pcm;
    for (int i = 0; i < 100000; ++i) {
        ComPtr<IUnknown> buffer;
        EXPECT_EQ(c->ReadAudioSamples(0, buffer.ReleaseAndGetAddressOf()), S_OK);
        if (!buffer) break;
        const AudioInfo info = DescribeAudio(buffer.Get());
        const std::size_t n = info.samples.size() / 2;
        const std::size_t at = pcm.size();
        pcm.resize(at + n);
        std::memcpy(&pcm[at], info.samples.data(), n * 2);
    }
    return pcm;
}

TEST(Adpcm, BlocksOfTheFileDecodeAsFfmpegDecodesTheSource) {
    for (const char* codec : {"ms", "ima"}) {
        for (int blockSize : {256, 512, 1024, 2048}) {
            const std::string name = std::string("adpcm_") + codec + "_" + std::to_string(blockSize) + ".wav";
            SCOPED_TRACE(name);
            const WavFile wav = ReadWav(Fixture(name));
            ASSERT_EQ(wav.format.nBlockAlign, blockSize);
            const std::vector<std::int16_t> expected = FfmpegPcm(Fixture(name));
            ASSERT_FALSE(expected.empty());

            // The block as the stream header gives it, or, from a header without one, as the packet sizes
            // show it.
            for (const std::uint16_t headerBlock : {wav.format.nBlockAlign, WORD{0}}) {
                SCOPED_TRACE(headerBlock);
                ComPtr<IOGMFile3> c = OpenComponent(WriteAdpcmOgm("adpcm.ogm", wav, headerBlock));
                ASSERT_TRUE(c);
                const std::vector<std::int16_t> pcm = ReadAllPcm(c.Get());
                ASSERT_EQ(pcm.size(), expected.size());
                std::size_t off = 0;
                for (std::size_t i = 0; i < pcm.size(); ++i) off += std::abs(pcm[i] - expected[i]) > 1;
                EXPECT_EQ(off, 0u) << "samples more than 1 LSB from ffmpeg's";
            }
        }
    }
}

}  // namespace
