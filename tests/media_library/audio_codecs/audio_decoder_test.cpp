// The audio decoder object against the peers: ffmpeg's decode for the libavcodec formats, oggdec for Vorbis.
#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "media_objects/class_ids.h"
#include "media_objects/codecs.h"
#include "platform/win_media_types.h"
#include "tests/media_library/audio_codecs/media_test_env.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> WaveFormat(WORD tag, int channels, int rate, int bits, int blockAlign,
                                const std::vector<uint8_t>& extension = {}) {
    WAVEFORMATEX w{};
    w.wFormatTag = tag;
    w.nChannels = static_cast<WORD>(channels);
    w.nSamplesPerSec = static_cast<DWORD>(rate);
    w.nBlockAlign = static_cast<WORD>(blockAlign);
    w.nAvgBytesPerSec = static_cast<DWORD>(blockAlign * rate);
    w.wBitsPerSample = static_cast<WORD>(bits);
    w.cbSize = static_cast<WORD>(extension.size());
    std::vector<uint8_t> bytes(sizeof(w));
    std::memcpy(bytes.data(), &w, sizeof(w));
    bytes.insert(bytes.end(), extension.begin(), extension.end());
    return bytes;
}

// The wave format blocks the component builds for these stored formats.
std::vector<uint8_t> Mp3Format(int channels, int rate) {
    return WaveFormat(WAVE_FORMAT_MPEGLAYER3, channels, rate, 0, 1,
                      {1, 0, 2, 0, 0, 0, 0, 0, 1, 0, 0x71, 0x05});
}
std::vector<uint8_t> MpegFormat(int channels, int rate) {
    std::vector<uint8_t> ext(22, 0);
    ext[0] = 1;                      // fwHeadLayer
    ext[2] = 0x80, ext[3] = 0x3E;    // dwHeadBitrate 16000
    ext[6] = channels == 2 ? 1 : 8;  // fwHeadMode
    ext[8] = 1, ext[10] = 1;         // fwHeadModeExt, wHeadEmphasis
    return WaveFormat(WAVE_FORMAT_MPEG, channels, rate, 0, 1, ext);
}
std::vector<uint8_t> VorbisFormat(int channels, int rate) {
    return WaveFormat(WAVE_FORMAT_VORBIS, channels, rate, 16, 1,
                      {0x01, 0x02, 0x02, 0x20, 0x17, 0x07, 0x02, 0x20});
}

void ExpectPcmHeader(const std::vector<uint8_t>& h, int rate, int channels) {
    ASSERT_GE(h.size(), sizeof(WAVEFORMATEX));
    WAVEFORMATEXTENSIBLE x{};
    std::memcpy(&x, h.data(), std::min(h.size(), sizeof(x)));
    EXPECT_EQ(x.Format.nChannels, channels);
    EXPECT_EQ(x.Format.nSamplesPerSec, static_cast<DWORD>(rate));
    EXPECT_EQ(x.Format.nBlockAlign, 2 * channels);
    EXPECT_EQ(x.Format.nAvgBytesPerSec, static_cast<DWORD>(2 * channels * rate));
    EXPECT_EQ(x.Format.wBitsPerSample, 16);
    if (channels <= 2) {
        EXPECT_EQ(h.size(), 18u);
        EXPECT_EQ(x.Format.wFormatTag, WAVE_FORMAT_PCM);
        EXPECT_EQ(x.Format.cbSize, 0);
    } else {
        const DWORD masks[] = {0, 0, 0, 0xB, 0x33, 0x37, 0x3F, 0x637, 0x63F};
        ASSERT_EQ(h.size(), 40u);
        EXPECT_EQ(x.Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
        EXPECT_EQ(x.Format.cbSize, 22);
        EXPECT_EQ(x.wValidBitsPerSample, 16);
        EXPECT_EQ(x.dwChannelMask, channels <= 8 ? masks[channels] : 0u);
        EXPECT_TRUE(x.SubFormat == KSDATAFORMAT_SUBTYPE_PCM);
    }
}

struct Decoded {
    std::vector<int16_t> samples;
    std::vector<uint8_t> header;  // of the first buffer; every buffer must carry the same
    int buffers = 0;
};

void Collect(IKrellMediaData* out, Decoded* d) {
    const std::vector<uint8_t> bytes = BufferBytes(out);
    ASSERT_GE(bytes.size(), 18u);
    WORD cb;
    std::memcpy(&cb, bytes.data() + 16, 2);
    const size_t headerSize = 18u + cb;
    ASSERT_LE(headerSize, bytes.size());
    const std::vector<uint8_t> header(bytes.begin(), bytes.begin() + static_cast<long>(headerSize));
    if (d->buffers++ == 0)
        d->header = header;
    else
        ASSERT_EQ(header, d->header);
    ASSERT_EQ((bytes.size() - headerSize) % 2, 0u);
    const size_t count = (bytes.size() - headerSize) / 2;
    const size_t used = d->samples.size();
    d->samples.resize(used + count);
    std::memcpy(d->samples.data() + used, bytes.data() + headerSize, count * 2);
}

// Gives the stream to the decoder in slices of the sizes in `pieces` (cycled), each behind `header`, then
// ends it.
Decoded DecodeStream(IKrellAudioDecoder* decoder, const std::vector<uint8_t>& header,
                     const std::vector<uint8_t>& stream, std::vector<size_t> pieces = {997, 16348}) {
    Decoded d;
    size_t pos = 0;
    for (size_t i = 0; pos < stream.size(); ++i) {
        const size_t n = std::min(pieces[i % pieces.size()], stream.size() - pos);
        ComPtr<IKrellMediaData> chunk = MakeAudioBuffer(header, stream.data() + pos, n);
        pos += n;
        ComPtr<IKrellMediaData> out;
        const HRESULT hr = decoder->Convert(chunk.Get(), out.ReleaseAndGetAddressOf());
        EXPECT_TRUE(hr == S_OK || hr == S_FALSE) << std::hex << hr;
        EXPECT_EQ(hr == S_OK, out != nullptr);
        if (out) Collect(out.Get(), &d);
    }
    ComPtr<IKrellMediaData> out;
    const HRESULT hr = decoder->Convert(nullptr, out.ReleaseAndGetAddressOf());
    EXPECT_TRUE(hr == S_OK || hr == S_FALSE) << std::hex << hr;
    if (out) Collect(out.Get(), &d);
    return d;
}

Decoded DecodeFresh(const std::vector<uint8_t>& header, const std::vector<uint8_t>& stream, int rate,
                    int channels) {
    ComPtr<IKrellAudioDecoder> decoder = CreateMedia<IKrellAudioDecoder>(CLSID_KrellAudioDecoder);
    EXPECT_EQ(decoder->SetOutputFormat(rate, channels, 16, 0), S_OK);
    return DecodeStream(decoder.Get(), header, stream);
}

// Sample-by-sample agreement within `tolerance`; reports the first difference.
void ExpectNear(const std::vector<int16_t>& actual, const std::vector<int16_t>& expected, int tolerance = 1) {
    ASSERT_EQ(actual.size(), expected.size());
    size_t bad = 0, first = 0;
    for (size_t i = 0; i < actual.size(); ++i) {
        if (std::abs(actual[i] - expected[i]) > tolerance && bad++ == 0) first = i;
    }
    EXPECT_EQ(bad, 0u) << "first difference at " << first << ": " << actual[first] << " vs "
                       << expected[first];
}

std::string Sine(int channels, int rate, double seconds) {
    const int freqs[] = {440, 660, 330, 880, 550, 1100, 250, 770};
    std::string expr;
    for (int c = 0; c < channels; ++c)
        expr += (c ? "|" : "") + std::string("0.4*sin(2*PI*") + std::to_string(freqs[c]) +
                "*t)+0.05*sin(2*PI*" + std::to_string(3000 + 500 * c) + "*t)";
    return "-f lavfi -i \"aevalsrc=" + expr + ":s=" + std::to_string(rate) + ":d=" + std::to_string(seconds) +
           "\"";
}

// A file made by ffmpeg from a test signal, and ffmpeg's own 16-bit decode of it.
struct Made {
    std::vector<uint8_t> file;
    std::vector<int16_t> reference;
};

Made MakeWithFfmpeg(const std::string& name, int channels, int rate, const std::string& encode) {
    const fs::path file = ScratchDir() / name;
    const fs::path raw = ScratchDir() / (name + ".raw");
    // The decoder draws AC-3's noise for mantissas without bits from a generator seeded by each frame.
    const std::string decode = encode.find("ac3") != std::string::npos ? "-cons_noisegen 1 " : "";
    Made m;
    if (!Run("ffmpeg -v error -y " + Sine(channels, rate, 1.5) + " " + encode + " " + file.string()) ||
        !Run("ffmpeg -v error -y " + decode + "-i " + file.string() + " -f s16le " + raw.string())) {
        ADD_FAILURE() << "ffmpeg could not make " << name;
        return m;
    }
    m.file = ReadFileBytes(file);
    m.reference = ReadS16(raw);
    return m;
}

struct ParsedFormatCase {
    const char* name;
    int channels;
    int rate;
    const char* encode;
    std::vector<uint8_t> (*header)(int channels, int rate);
};

class ParsedFormats : public ::testing::TestWithParam<ParsedFormatCase> {};

// Parsed streams (MPEG audio, AC-3) decode to ffmpeg's samples whatever the slicing of the bytes.
TEST_P(ParsedFormats, MatchFfmpeg) {
    const ParsedFormatCase& c = GetParam();
    const Made m = MakeWithFfmpeg(c.name, c.channels, c.rate, c.encode);
    ASSERT_FALSE(m.reference.empty());
    const Decoded d = DecodeFresh(c.header(c.channels, c.rate), m.file, c.rate, c.channels);
    ExpectPcmHeader(d.header, c.rate, c.channels);
    EXPECT_GT(d.buffers, 1);
    ExpectNear(d.samples, m.reference);
}

std::vector<uint8_t> Ac3Format(int channels, int rate) {
    return WaveFormat(WAVE_FORMAT_DOLBY_AC3, channels, rate, 0, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Decoder, ParsedFormats,
    ::testing::Values(ParsedFormatCase{"stereo.mp3", 2, 44100,
                                       "-c:a libmp3lame -b:a 128k -write_xing 0 -id3v2_version 0 -f mp3",
                                       Mp3Format},
                      ParsedFormatCase{"mono.mp3", 1, 22050,
                                       "-c:a libmp3lame -b:a 48k -write_xing 0 -id3v2_version 0 -f mp3",
                                       Mp3Format},
                      ParsedFormatCase{"stereo.mp2", 2, 48000, "-c:a mp2 -b:a 192k -f mp2", MpegFormat},
                      ParsedFormatCase{"surround.ac3", 6, 48000, "-c:a ac3 -b:a 384k -f ac3", Ac3Format},
                      ParsedFormatCase{"stereo.ac3", 2, 44100, "-c:a ac3 -b:a 192k -f ac3", Ac3Format}),
    [](const auto& info) {
        std::string n = info.param.name;
        for (char& ch : n)
            if (ch == '.') ch = '_';
        return n;
    });

// The fmt and data chunks of a wave file.
bool ParseWav(const std::vector<uint8_t>& file, std::vector<uint8_t>* format, std::vector<uint8_t>* data) {
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
        std::memcmp(file.data() + 8, "WAVE", 4) != 0)
        return false;
    size_t pos = 12;
    while (file.size() - pos >= 8) {
        uint32_t size;
        std::memcpy(&size, file.data() + pos + 4, 4);
        const size_t body = pos + 8;
        if (size > file.size() - body) size = static_cast<uint32_t>(file.size() - body);
        if (std::memcmp(file.data() + pos, "fmt ", 4) == 0) {
            format->assign(file.begin() + static_cast<long>(body),
                           file.begin() + static_cast<long>(body + size));
            if (format->size() == 16) format->insert(format->end(), {0, 0});
        } else if (std::memcmp(file.data() + pos, "data", 4) == 0) {
            data->assign(file.begin() + static_cast<long>(body),
                         file.begin() + static_cast<long>(body + size));
        }
        pos = body + size + (size & 1);
    }
    return !format->empty() && !data->empty();
}

struct BlockFormatCase {
    const char* name;
    int channels;
    int rate;
    const char* codec;
    WORD tag;
};

class BlockFormats : public ::testing::TestWithParam<BlockFormatCase> {};

// Block codecs, cut into blocks across slice boundaries, decode to ffmpeg's samples of the same wave file.
TEST_P(BlockFormats, MatchFfmpeg) {
    const BlockFormatCase& c = GetParam();
    const Made m = MakeWithFfmpeg(std::string(c.name) + ".wav", c.channels, c.rate,
                                  std::string("-c:a ") + c.codec + " -f wav");
    std::vector<uint8_t> format, data;
    ASSERT_TRUE(ParseWav(m.file, &format, &data));
    WORD tag;
    std::memcpy(&tag, format.data(), 2);
    ASSERT_EQ(tag, c.tag);
    const Decoded d = DecodeFresh(format, data, c.rate, c.channels);
    ExpectPcmHeader(d.header, c.rate, c.channels);
    ExpectNear(d.samples, m.reference);
}

INSTANTIATE_TEST_SUITE_P(
    Decoder, BlockFormats,
    ::testing::Values(BlockFormatCase{"pcm16", 2, 44100, "pcm_s16le", WAVE_FORMAT_PCM},
                      BlockFormatCase{"pcm8", 1, 22050, "pcm_u8", WAVE_FORMAT_PCM},
                      BlockFormatCase{"alaw", 1, 8000, "pcm_alaw", WAVE_FORMAT_ALAW},
                      BlockFormatCase{"mulaw", 2, 8000, "pcm_mulaw", WAVE_FORMAT_MULAW},
                      BlockFormatCase{"msadpcm", 2, 22050, "adpcm_ms", WAVE_FORMAT_ADPCM},
                      BlockFormatCase{"imaadpcm", 2, 44100, "adpcm_ima_wav", WAVE_FORMAT_IMA_ADPCM},
                      BlockFormatCase{"gsm", 1, 8000, "libgsm_ms", WAVE_FORMAT_GSM610}),
    [](const auto& info) { return std::string(info.param.name); });

// Tags known only from libavformat's wave tag table go through their codec's parser, which frames by codec:
// MSN Audio (0x0032) is GSM 6.10 as wave files store it, so it decodes as the GSM file does.
TEST(Decoder, ParsedCodecsOfTheWaveTagTable) {
    const Made m = MakeWithFfmpeg("msn_audio.wav", 1, 8000, "-c:a libgsm_ms -f wav");
    std::vector<uint8_t> format, data;
    ASSERT_TRUE(ParseWav(m.file, &format, &data));
    format[0] = 0x32;
    format[1] = 0;
    const Decoded d = DecodeFresh(format, data, 8000, 1);
    ExpectPcmHeader(d.header, 8000, 1);
    ExpectNear(d.samples, m.reference);
}

// oggdec's raw output keeps the Vorbis channel order; the decoder gives WAVE order.
std::vector<int16_t> VorbisToWaveOrder(const std::vector<int16_t>& v, int channels) {
    static const int kFromVorbis[7][6] = {{}, {0}, {0, 1}, {}, {}, {}, {0, 2, 1, 5, 3, 4}};
    std::vector<int16_t> w(v.size());
    for (size_t i = 0; i + channels <= v.size(); i += channels)
        for (int c = 0; c < channels; ++c) w[i + c] = v[i + kFromVorbis[channels][c]];
    return w;
}

struct OggVorbis {
    std::vector<uint8_t> file;
    std::vector<int16_t> reference;  // oggdec, in WAVE order
};

// `pageMicroseconds` > 0 cuts the file into pages of about that length (ffmpeg's -page_duration).
OggVorbis MakeOggVorbis(int channels, int rate, int pageMicroseconds = 0) {
    const std::string name =
        "vorbis" + std::to_string(channels) + "_" + std::to_string(pageMicroseconds) + ".ogg";
    const fs::path file = ScratchDir() / name;
    const fs::path raw = ScratchDir() / (name + ".raw");
    const std::string layout = channels == 6 ? " -channel_layout 5.1" : "";
    OggVorbis v;
    const std::string pages =
        pageMicroseconds > 0 ? " -page_duration " + std::to_string(pageMicroseconds) + " " : " ";
    if (!Run("ffmpeg -v error -y " + Sine(channels, rate, 1.5) + layout + " -c:a libvorbis -q:a 4" + pages +
             file.string()) ||
        !Run("oggdec -Q -R -o " + raw.string() + " " + file.string())) {
        ADD_FAILURE() << "could not make " << name;
        return v;
    }
    v.file = ReadFileBytes(file);
    v.reference = VorbisToWaveOrder(ReadS16(raw), channels);
    return v;
}

class VorbisStreams : public ::testing::TestWithParam<int> {};

// An Ogg Vorbis page stream decodes to oggdec's samples, cut at the end-of-stream granule as oggdec cuts it.
TEST_P(VorbisStreams, MatchOggdec) {
    const int channels = GetParam();
    const OggVorbis v = MakeOggVorbis(channels, 44100);
    ASSERT_FALSE(v.reference.empty());
    const Decoded d = DecodeFresh(VorbisFormat(channels, 44100), v.file, 44100, channels);
    ExpectPcmHeader(d.header, 44100, channels);
    ExpectNear(d.samples, v.reference);
}

INSTANTIATE_TEST_SUITE_P(Decoder, VorbisStreams, ::testing::Values(1, 2, 6),
                         [](const auto& info) { return std::to_string(info.param) + "ch"; });

// Headers sent again (as after a seek) start the stream afresh: the stream given twice decodes to twice the
// samples of one, and after Restart the decoder starts from a clean state.
TEST(Decoder, VorbisRestartsOnNewHeadersAndRestart) {
    const OggVorbis v = MakeOggVorbis(2, 44100);
    const std::vector<uint8_t> header = VorbisFormat(2, 44100);
    const Decoded once = DecodeFresh(header, v.file, 44100, 2);
    ASSERT_FALSE(once.samples.empty());

    std::vector<uint8_t> twice = v.file;
    twice.insert(twice.end(), v.file.begin(), v.file.end());
    Decoded both = DecodeFresh(header, twice, 44100, 2);
    std::vector<int16_t> expected = once.samples;
    expected.insert(expected.end(), once.samples.begin(), once.samples.end());
    EXPECT_EQ(both.samples, expected);

    ComPtr<IKrellAudioDecoder> decoder = CreateMedia<IKrellAudioDecoder>(CLSID_KrellAudioDecoder);
    ASSERT_EQ(decoder->SetOutputFormat(44100, 2, 16, 0), S_OK);
    const std::vector<uint8_t> half(v.file.begin(), v.file.begin() + static_cast<long>(v.file.size() / 2));
    ComPtr<IKrellMediaData> chunk = MakeAudioBuffer(header, half.data(), half.size());
    ComPtr<IKrellMediaData> out;
    decoder->Convert(chunk.Get(), out.ReleaseAndGetAddressOf());
    ASSERT_EQ(decoder->Restart(20), S_OK);
    EXPECT_EQ(DecodeStream(decoder.Get(), header, v.file).samples, once.samples);
}

// A stream with other headers in the same wave format (another track, a chained link) after Restart is
// parsed afresh: it decodes as on a new decoder.
TEST(Decoder, VorbisWithOtherHeadersAfterRestartDecodesAsOnANewDecoder) {
    const OggVorbis first = MakeOggVorbis(2, 44100);
    const fs::path other = ScratchDir() / "vorbis2_q0.ogg";
    ASSERT_TRUE(
        ::Run("ffmpeg -v error -y " + Sine(2, 44100, 1.0) + " -c:a libvorbis -q:a 0 " + other.string()));
    const std::vector<uint8_t> second = ReadFileBytes(other);
    const std::vector<uint8_t> header = VorbisFormat(2, 44100);
    const Decoded fresh = DecodeFresh(header, second, 44100, 2);
    ASSERT_FALSE(fresh.samples.empty());

    ComPtr<IKrellAudioDecoder> decoder = CreateMedia<IKrellAudioDecoder>(CLSID_KrellAudioDecoder);
    ASSERT_EQ(decoder->SetOutputFormat(44100, 2, 16, 0), S_OK);
    const std::vector<uint8_t> half(first.file.begin(),
                                    first.file.begin() + static_cast<long>(first.file.size() / 2));
    ComPtr<IKrellMediaData> chunk = MakeAudioBuffer(header, half.data(), half.size());
    ComPtr<IKrellMediaData> out;
    decoder->Convert(chunk.Get(), out.ReleaseAndGetAddressOf());
    ASSERT_EQ(decoder->Restart(20), S_OK);
    EXPECT_EQ(DecodeStream(decoder.Get(), header, second).samples, fresh.samples);
}

// The page stream the component's reader makes of a Vorbis track: the packets of the file muxed again with
// serial number 0 and their granule positions (the page's on the last packet completed on it, none on the
// others), the first packet with a position ending a page, the last packet still marked end-of-stream.
std::vector<uint8_t> RebuildAsReader(const std::vector<uint8_t>& file) {
    ogg_sync_state sync;
    ogg_stream_state in, out;
    ogg_sync_init(&sync);
    ogg_stream_init(&out, 0);
    bool started = false, positionSent = false;
    std::vector<uint8_t> rebuilt;
    auto append = [&](const ogg_page& page) {
        rebuilt.insert(rebuilt.end(), page.header, page.header + page.header_len);
        rebuilt.insert(rebuilt.end(), page.body, page.body + page.body_len);
    };
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(file.size()));
    std::memcpy(buffer, file.data(), file.size());
    ogg_sync_wrote(&sync, static_cast<long>(file.size()));
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) == 1) {
        if (!started) {
            ogg_stream_init(&in, ogg_page_serialno(&page));
            started = true;
        }
        ogg_stream_pagein(&in, &page);
        ogg_packet packet;
        while (ogg_stream_packetout(&in, &packet) == 1) {
            ogg_stream_packetin(&out, &packet);
            const bool flush = packet.granulepos > 0 && !positionSent;
            positionSent = positionSent || flush;
            while (flush ? ogg_stream_flush(&out, &page) : ogg_stream_pageout(&out, &page)) append(page);
        }
    }
    while (ogg_stream_flush(&out, &page)) append(page);
    if (started) ogg_stream_clear(&in);
    ogg_stream_clear(&out);
    ogg_sync_clear(&sync);
    return rebuilt;
}

// The rebuilt stream keeps the positions that place and cut the samples: it decodes as the file does.
TEST(Decoder, VorbisPagesRebuiltByTheReaderDecodeAsTheFile) {
    const OggVorbis v = MakeOggVorbis(2, 44100);
    const std::vector<uint8_t> rebuilt = RebuildAsReader(v.file);
    ASSERT_FALSE(rebuilt.empty());
    const Decoded d = DecodeFresh(VorbisFormat(2, 44100), rebuilt, 44100, 2);
    ExpectNear(d.samples, v.reference);
}

// The pages of an Ogg stream, each as its bytes.
std::vector<std::vector<uint8_t>> SplitPages(const std::vector<uint8_t>& file) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(file.size()));
    std::memcpy(buffer, file.data(), file.size());
    ogg_sync_wrote(&sync, static_cast<long>(file.size()));
    std::vector<std::vector<uint8_t>> pages;
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) == 1) {
        std::vector<uint8_t>& p = pages.emplace_back(page.header, page.header + page.header_len);
        p.insert(p.end(), page.body, page.body + page.body_len);
    }
    ogg_sync_clear(&sync);
    return pages;
}

// After Restart the decoder keeps the headers it parsed. Given the header pages again and then the pages
// from the middle of the stream on (what the reader gives after a seek), it decodes the samples a decode from
// the start has there, and says where they lie. Told that the samples before a target are of no use, it
// leaves out the packets before it and still gives the right samples from where it says.
TEST(Decoder, VorbisFromTheMiddleAfterRestartIsPlacedByItsGranules) {
    const OggVorbis v = MakeOggVorbis(2, 44100, 100000);
    const std::vector<uint8_t> header = VorbisFormat(2, 44100);
    const std::vector<std::vector<uint8_t>> pages = SplitPages(v.file);
    ASSERT_GT(pages.size(), 8u);  // identification, comment and setup, then audio pages

    ComPtr<IKrellAudioDecoder> decoder = CreateMedia<IKrellAudioDecoder>(CLSID_KrellAudioDecoder);
    ComPtr<IKrellAudioDecoderPosition> position = decoder.As<IKrellAudioDecoderPosition>();
    ASSERT_TRUE(position);
    ASSERT_EQ(decoder->SetOutputFormat(44100, 2, 16, 0), S_OK);
    struct Placed {
        std::optional<LONGLONG> first;
        Decoded decoded;
    };
    auto decodeFrom = [&](std::size_t from, std::optional<LONGLONG> skipBefore) {
        EXPECT_EQ(decoder->Restart(20), S_OK);
        if (skipBefore) position->put_SkipBefore(*skipBefore);
        Placed placed;
        std::vector<std::size_t> order = {0, 1};
        for (std::size_t p = from; p < pages.size(); ++p) order.push_back(p);
        for (const std::size_t p : order) {
            ComPtr<IKrellMediaData> chunk = MakeAudioBuffer(header, pages[p].data(), pages[p].size());
            ComPtr<IKrellMediaData> out;
            decoder->Convert(chunk.Get(), out.ReleaseAndGetAddressOf());
            if (!out) continue;
            LONGLONG at = -1;
            if (!placed.first && position->get_OutputPosition(&at) == S_OK) placed.first = at;
            Collect(out.Get(), &placed.decoded);
        }
        ComPtr<IKrellMediaData> out;
        decoder->Convert(nullptr, out.ReleaseAndGetAddressOf());
        if (out) Collect(out.Get(), &placed.decoded);
        return placed;
    };
    auto expectReference = [&](const Placed& placed) {
        ASSERT_TRUE(placed.first.has_value());
        const auto first = static_cast<std::size_t>(*placed.first);
        ASSERT_LE(first * 2, v.reference.size());
        EXPECT_EQ(first * 2 + placed.decoded.samples.size(), v.reference.size());
        ExpectNear(
            placed.decoded.samples,
            std::vector<int16_t>(v.reference.begin() + static_cast<long>(first) * 2, v.reference.end()));
    };
    for (const std::size_t from : {pages.size() / 2, std::size_t{2}, pages.size() - 3, std::size_t{3}}) {
        SCOPED_TRACE(from);
        const Placed whole = decodeFrom(from, std::nullopt);
        expectReference(whole);
        ASSERT_TRUE(whole.first.has_value());
        const LONGLONG target = *whole.first + 3000;  // inside the first page of 4410 samples
        const Placed skipped = decodeFrom(from, target);
        expectReference(skipped);
        ASSERT_TRUE(skipped.first.has_value());
        EXPECT_GT(*skipped.first, *whole.first);
        EXPECT_LE(*skipped.first, target);
    }
}

std::vector<int16_t> SinePcm(int channels, int rate, int frames, double freq) {
    std::vector<int16_t> s(static_cast<size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            s[static_cast<size_t>(i) * channels + c] =
                static_cast<int16_t>(std::lround(12000 * std::sin(2 * M_PI * freq * (c + 1) * i / rate)));
    return s;
}

std::vector<uint8_t> Bytes(const std::vector<int16_t>& s) {
    std::vector<uint8_t> b(s.size() * 2);
    std::memcpy(b.data(), s.data(), b.size());
    return b;
}

// 16-bit PCM at the output format passes through unchanged, with the header of its channel count.
TEST(Decoder, PcmPassesThroughWithHeaderOfItsLayout) {
    for (int channels : {2, 6, 10}) {
        const std::vector<int16_t> pcm = SinePcm(channels, 48000, 12345, 200);
        const Decoded d = DecodeFresh(WaveFormat(WAVE_FORMAT_PCM, channels, 48000, 16, 2 * channels),
                                      Bytes(pcm), 48000, channels);
        ExpectPcmHeader(d.header, 48000, channels);
        EXPECT_EQ(d.samples, pcm) << channels << " channels";
    }
}

// Rates more than 256 times apart are not converted: libswresample's filter bank grows with their ratio when
// it lowers the rate, its output when it raises it. The ratios of real audio (8 kHz to 768 kHz) still
// convert.
TEST(Decoder, RefusesRatesTooFarApart) {
    struct Case {
        int inRate, outRate;
        bool converts;
    } cases[] = {
        {8000, 768000, true}, {768000, 8000, true}, {100, 768000, false}, {1000000000, 44100, false}};
    const std::vector<int16_t> pcm = SinePcm(1, 8000, 4000, 300);
    for (const Case& c : cases) {
        const Decoded d =
            DecodeFresh(WaveFormat(WAVE_FORMAT_PCM, 1, c.inRate, 16, 2), Bytes(pcm), c.outRate, 1);
        if (c.converts) {
            const double expected = 4000.0 * c.outRate / c.inRate;
            EXPECT_NEAR(static_cast<double>(d.samples.size()), expected, expected / 100 + 2) << c.inRate;
        } else {
            EXPECT_TRUE(d.samples.empty()) << c.inRate << " to " << c.outRate;
        }
    }
}

int ZeroCrossings(const std::vector<int16_t>& s, int channels, int channel) {
    int n = 0;
    for (size_t i = channels + channel; i < s.size(); i += channels) n += (s[i - channels] < 0) != (s[i] < 0);
    return n;
}

// Conversion to another rate and channel count gives the length of the same duration and keeps the tone.
TEST(Decoder, ResamplesToTheAskedFormat) {
    struct Case {
        int inRate, inChannels, outRate, outChannels;
    } cases[] = {{44100, 2, 22050, 1}, {44100, 2, 48000, 6}, {48000, 6, 44100, 2}, {8000, 1, 44100, 2}};
    for (const Case& c : cases) {
        const int frames = c.inRate;  // one second
        const std::vector<int16_t> pcm = SinePcm(c.inChannels, c.inRate, frames, 500);
        const Decoded d =
            DecodeFresh(WaveFormat(WAVE_FORMAT_PCM, c.inChannels, c.inRate, 16, 2 * c.inChannels), Bytes(pcm),
                        c.outRate, c.outChannels);
        ExpectPcmHeader(d.header, c.outRate, c.outChannels);
        const long outFrames = static_cast<long>(d.samples.size() / c.outChannels);
        EXPECT_NEAR(outFrames, c.outRate, 2) << c.inRate << "->" << c.outRate;
        // Without downmixing, channel 0 carries the 500 Hz tone of the first input channel alone.
        if (c.outChannels >= c.inChannels) {
            EXPECT_NEAR(ZeroCrossings(d.samples, c.outChannels, 0), 1000, 4);
        }
    }
}

// Malformed chunks are refused or passed over; nothing is read out of bounds (the sanitizer build checks).
TEST(Decoder, RefusesMalformedChunks) {
    ComPtr<IKrellAudioDecoder> decoder = CreateMedia<IKrellAudioDecoder>(CLSID_KrellAudioDecoder);
    ComPtr<IKrellMediaData> out;
    EXPECT_EQ(decoder->Convert(nullptr, nullptr), E_POINTER);
    EXPECT_EQ(decoder->SetOutputFormat(44100, 2, 8, 0), E_INVALIDARG);
    EXPECT_EQ(decoder->SetOutputFormat(-1, 2, 16, 0), E_INVALIDARG);

    const std::vector<uint8_t> shortHeader(10, 0);
    EXPECT_EQ(decoder->Convert(MakeAudioBuffer(shortHeader, nullptr, 0).Get(), out.ReleaseAndGetAddressOf()),
              E_INVALIDARG);
    std::vector<uint8_t> overlong = WaveFormat(WAVE_FORMAT_PCM, 2, 44100, 16, 4);
    overlong[16] = 100;  // cbSize beyond the buffer
    EXPECT_EQ(decoder->Convert(MakeAudioBuffer(overlong, nullptr, 4).Get(), out.ReleaseAndGetAddressOf()),
              E_INVALIDARG);
    EXPECT_EQ(out, nullptr);

    const uint8_t bytes[64] = {};
    for (const std::vector<uint8_t>& format :
         {WaveFormat(0x1234, 2, 44100, 16, 4), WaveFormat(WAVE_FORMAT_ADPCM, 2, 22050, 4, 0),
          WaveFormat(WAVE_FORMAT_PCM, 0, 44100, 16, 0), WaveFormat(WAVE_FORMAT_PCM, 2, 44100, 12, 3)}) {
        ComPtr<IKrellAudioDecoder> d = CreateMedia<IKrellAudioDecoder>(CLSID_KrellAudioDecoder);
        EXPECT_TRUE(FAILED(
            d->Convert(MakeAudioBuffer(format, bytes, sizeof(bytes)).Get(), out.ReleaseAndGetAddressOf())));
        EXPECT_EQ(out, nullptr);
    }
}

// Random bytes and damaged real streams of every kind: the decoder goes on and never fails hard.
TEST(Decoder, SurvivesDamagedStreams) {
    const Made mp3 = MakeWithFfmpeg("damaged.mp3", 2, 44100, "-c:a libmp3lame -write_xing 0 -f mp3");
    const Made ac3 = MakeWithFfmpeg("damaged.ac3", 2, 48000, "-c:a ac3 -f ac3");
    const OggVorbis ogg = MakeOggVorbis(2, 44100);
    const Made adpcm = MakeWithFfmpeg("damaged.wav", 2, 22050, "-c:a adpcm_ms -f wav");
    struct Case {
        std::vector<uint8_t> header;
        std::vector<uint8_t> stream;
    } cases[] = {{Mp3Format(2, 44100), mp3.file},
                 {Ac3Format(2, 48000), ac3.file},
                 {VorbisFormat(2, 44100), ogg.file},
                 {WaveFormat(WAVE_FORMAT_ADPCM, 2, 22050, 4, 1024), adpcm.file},
                 {WaveFormat(WAVE_FORMAT_IMA_ADPCM, 2, 44100, 4, 2048, {0xF9, 0x07}), adpcm.file},
                 {WaveFormat(WAVE_FORMAT_GSM610, 1, 8000, 0, 65, {0x40, 0x01}), adpcm.file}};
    std::mt19937 random(7);
    for (Case& c : cases) {
        ASSERT_FALSE(c.stream.empty());
        for (size_t i = 0; i < c.stream.size(); i += 1 + random() % 300)
            c.stream[i] = static_cast<uint8_t>(random());
        DecodeFresh(c.header, c.stream, 44100, 2);
        std::vector<uint8_t> noise(40000);
        for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
        DecodeFresh(c.header, noise, 0, 0);
    }
}

}  // namespace
