// The audio decoder object on the Opus, FLAC and Speex packets of the fixtures (one stored packet a chunk,
// the stream's first header packet as the wave format extension), against the reference decoders run on the
// same files: opusdec --no-dither and speexdec --no-enh within 2 steps, flac -d exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "media_objects/class_ids.h"
#include "media_objects/codecs.h"
#include "ogg_codecs/flac_header.h"
#include "ogg_codecs/opus_header.h"
#include "ogg_codecs/speex_header.h"
#include "platform/win_media_types.h"
#include "tests/media_library/audio_codecs/media_test_env.h"
#include "tests/support/ogg_file_packets.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

std::string FixturePath(const std::string& name) {
    return std::string(KRELL_FIXTURE_DIR) + "/" + name;
}

// The wave format the component gives such a track: the tag, the stream's channels and rate, and its first
// header packet as the extension.
Bytes PacketFormat(WORD tag, int channels, int rate, const Bytes& firstHeader) {
    WAVEFORMATEX w{};
    w.wFormatTag = tag;
    w.nChannels = static_cast<WORD>(channels);
    w.nSamplesPerSec = static_cast<DWORD>(rate);
    w.nBlockAlign = 1;
    w.cbSize = static_cast<WORD>(firstHeader.size());
    Bytes bytes(sizeof(w) + firstHeader.size());
    std::memcpy(bytes.data(), &w, sizeof(w));
    std::copy(firstHeader.begin(), firstHeader.end(), bytes.begin() + sizeof(w));
    return bytes;
}

struct Decoded {
    std::vector<int16_t> samples;
    int rate = 0, channels = 0;
};

void Collect(IKrellMediaData* out, Decoded* d) {
    const Bytes bytes = BufferBytes(out);
    ASSERT_GE(bytes.size(), sizeof(WAVEFORMATEX));
    WAVEFORMATEX w;
    std::memcpy(&w, bytes.data(), sizeof(w));
    d->rate = static_cast<int>(w.nSamplesPerSec);
    d->channels = w.nChannels;
    const size_t headerSize = sizeof(w) + w.cbSize;
    ASSERT_LE(headerSize, bytes.size());
    const size_t count = (bytes.size() - headerSize) / 2;
    const size_t used = d->samples.size();
    d->samples.resize(used + count);
    std::memcpy(d->samples.data() + used, bytes.data() + headerSize, count * 2);
}

// Gives the decoder packets [first, end) of `stream`, one a chunk; `finish` ends the stream.
void Feed(IKrellAudioDecoder* decoder, const Bytes& format, const OggStreamPackets& stream, size_t first,
          Decoded* d, bool finish = true) {
    for (size_t i = first; i < stream.packets.size(); ++i) {
        const Bytes& packet = stream.packets[i];
        ComPtr<IKrellMediaData> chunk = MakeAudioBuffer(format, packet.data(), packet.size());
        ComPtr<IKrellMediaData> out;
        const HRESULT hr = decoder->Convert(chunk.Get(), out.ReleaseAndGetAddressOf());
        ASSERT_TRUE(hr == S_OK || hr == S_FALSE) << std::hex << hr << " at packet " << i;
        if (out) Collect(out.Get(), d);
    }
    if (!finish) return;
    ComPtr<IKrellMediaData> out;
    const HRESULT hr = decoder->Convert(nullptr, out.ReleaseAndGetAddressOf());
    ASSERT_TRUE(hr == S_OK || hr == S_FALSE) << std::hex << hr;
    if (out) Collect(out.Get(), d);
}

Decoded DecodeFresh(const Bytes& format, const OggStreamPackets& stream, size_t first) {
    ComPtr<IKrellAudioDecoder> decoder = CreateMedia<IKrellAudioDecoder>(CLSID_KrellAudioDecoder);
    Decoded d;
    Feed(decoder.Get(), format, stream, first, &d);
    return d;
}

// `actual` from `offset` on against all of `expected`, each sample within `tolerance`.
void ExpectSamplesNear(const std::vector<int16_t>& actual, size_t offset,
                       const std::vector<int16_t>& expected, int tolerance, const std::string& what) {
    ASSERT_GE(actual.size(), offset + expected.size()) << what;
    size_t bad = 0, first = 0;
    for (size_t i = 0; i < expected.size(); ++i)
        if (std::abs(actual[offset + i] - expected[i]) > tolerance && bad++ == 0) first = i;
    EXPECT_EQ(bad, 0u) << what << ": first difference at " << first << ": " << actual[offset + first]
                       << " vs " << expected[first];
}

// A reference decoder's 16-bit output of `file` (WAV output converted to raw by ffmpeg, which keeps its
// order).
std::vector<int16_t> ReferenceS16(const std::string& command, const std::string& name) {
    const fs::path wav = ScratchDir() / (name + ".wav");
    const fs::path raw = ScratchDir() / (name + ".raw");
    if (!Run(command + " " + wav.string() + " 2>/dev/null") ||
        !Run("ffmpeg -v error -y -i " + wav.string() + " -f s16le " + raw.string())) {
        ADD_FAILURE() << command;
        return {};
    }
    return ReadS16(raw);
}

std::string WriteScratch(const std::string& name, const Bytes& bytes) {
    const fs::path path = ScratchDir() / name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return path.string();
}

// The second link of the chained fixture: the bytes after the mono file it starts with.
std::string SecondLinkFile() {
    const Bytes chain = ReadFileBytes(FixturePath("opus_chained.opus"));
    const size_t first = ReadFileBytes(FixturePath("opus_mono.opus")).size();
    EXPECT_GT(chain.size(), first);
    return WriteScratch("opus_link2.opus", Bytes(chain.begin() + static_cast<long>(first), chain.end()));
}

OggStreamPackets OpusStream(const std::string& path, size_t index = 0) {
    size_t seen = 0;
    for (const OggStreamPackets& s : ReadOggStreams(path))
        if (!s.packets.empty() && IsOpusHead(s.packets[0]) && seen++ == index) return s;
    ADD_FAILURE() << path;
    return {};
}

// Opus packets decode to opusdec's samples after the pre-skip (the decoder gives every decoded sample, and
// leaves the cut of the pre-skip and the end to the reader); surround comes in WAV order.
TEST(OggPacketDecoder, OpusMatchesOpusdec) {
    struct Case {
        std::string file;
        int channels;
    };
    const Case cases[] = {
        {FixturePath("opus_mono.opus"), 1},
        {FixturePath("opus_stereo.opus"), 2},
        {FixturePath("opus_5_1.opus"), 6},
        {FixturePath("theora_opus.ogg"), 1},
        {SecondLinkFile(), 2},
    };
    for (const Case& c : cases) {
        const OggStreamPackets s = OpusStream(c.file);
        ASSERT_GE(s.packets.size(), 3u) << c.file;
        const std::optional<OpusHead> head = ParseOpusHead(s.packets[0]);
        ASSERT_TRUE(head) << c.file;
        const Decoded d = DecodeFresh(PacketFormat(WAVE_FORMAT_OPUS, c.channels, 48000, s.packets[0]), s, 2);
        EXPECT_EQ(d.rate, 48000) << c.file;
        EXPECT_EQ(d.channels, c.channels) << c.file;
        const std::vector<int16_t> reference = ReferenceS16(
            "opusdec --quiet --no-dither --force-wav --rate 48000 " + c.file, fs::path(c.file).filename());
        ASSERT_FALSE(reference.empty()) << c.file;
        const size_t skip = head->preSkip * static_cast<size_t>(c.channels);
        ExpectSamplesNear(d.samples, skip, reference, 2, c.file);
        // What the decoder gives past opusdec's end is the rest of the last packet, which the last granule
        // cuts off.
        EXPECT_LT(d.samples.size() - skip - reference.size(), 5760u * c.channels) << c.file;
        EXPECT_EQ(static_cast<std::int64_t>(reference.size() / c.channels), s.lastGranule - head->preSkip)
            << c.file;
    }
}

// A chained file's next link comes with its own header: the same decoder object goes on with it as a new
// decoder would, at the new link's channel count.
TEST(OggPacketDecoder, OpusNextLinkDecodesAsOnItsOwn) {
    const OggStreamPackets link1 = OpusStream(FixturePath("opus_chained.opus"), 0);
    const OggStreamPackets link2 = OpusStream(FixturePath("opus_chained.opus"), 1);
    const Bytes format2 = PacketFormat(WAVE_FORMAT_OPUS, 2, 48000, link2.packets.at(0));
    ComPtr<IKrellAudioDecoder> decoder = CreateMedia<IKrellAudioDecoder>(CLSID_KrellAudioDecoder);
    Decoded first;
    Feed(decoder.Get(), PacketFormat(WAVE_FORMAT_OPUS, 1, 48000, link1.packets.at(0)), link1, 2, &first,
         false);
    EXPECT_EQ(first.channels, 1);
    Decoded second;
    Feed(decoder.Get(), format2, link2, 2, &second);
    EXPECT_EQ(second.channels, 2);
    EXPECT_EQ(second.samples, DecodeFresh(format2, link2, 2).samples);
}

// The output gain of the header is applied as opusdec applies it.
TEST(OggPacketDecoder, OpusOutputGainIsApplied) {
    const std::string file = FixturePath("opus_stereo.opus");
    const OggStreamPackets s = OpusStream(file);
    Bytes head = s.packets[0];
    head[16] = 0x00, head[17] = 0xFA;  // -6 dB (Q7.8: -1536)
    const Decoded plain = DecodeFresh(PacketFormat(WAVE_FORMAT_OPUS, 2, 48000, s.packets[0]), s, 2);
    const Decoded quiet = DecodeFresh(PacketFormat(WAVE_FORMAT_OPUS, 2, 48000, head), s, 2);
    ASSERT_EQ(plain.samples.size(), quiet.samples.size());
    double loud = 0, soft = 0;
    for (size_t i = 0; i < plain.samples.size(); ++i) {
        loud += std::abs(plain.samples[i]);
        soft += std::abs(quiet.samples[i]);
    }
    EXPECT_NEAR(soft / loud, 0.501, 0.01);
}

// FLAC frames decode to flac -d's samples exactly; 24-bit samples come as their top 16 bits (the low 8 cut
// off, rounding down), as the media library converts every deeper PCM.
TEST(OggPacketDecoder, FlacMatchesFlacExactly) {
    for (const char* name : {"flac_16bit.oga", "flac_24bit.oga"}) {
        const OggStreamPackets s = ReadOggStreams(FixturePath(name)).at(0);
        const std::optional<FlacStreamInfo> info = ParseFlacMappingPacket(s.packets.at(0));
        ASSERT_TRUE(info) << name;
        const Decoded d = DecodeFresh(
            PacketFormat(WAVE_FORMAT_FLAC, info->channels, static_cast<int>(info->sampleRate), s.packets[0]),
            s, 1 + static_cast<size_t>(info->headerPackets));
        EXPECT_EQ(d.rate, static_cast<int>(info->sampleRate)) << name;
        EXPECT_EQ(d.channels, info->channels) << name;
        const fs::path wav = ScratchDir() / (std::string(name) + ".wav");
        const fs::path raw = ScratchDir() / (std::string(name) + ".raw");
        ASSERT_TRUE(::Run("flac --silent -d -f -o " + wav.string() + " " + FixturePath(name)));
        std::vector<int16_t> reference;
        if (info->bitsPerSample == 16) {
            ASSERT_TRUE(::Run("ffmpeg -v error -y -i " + wav.string() + " -f s16le " + raw.string()));
            reference = ReadS16(raw);
        } else {
            ASSERT_TRUE(
                ::Run("ffmpeg -v error -y -i " + wav.string() + " -c:a pcm_s24le -f s24le " + raw.string()));
            const Bytes b = ReadFileBytes(raw);
            for (size_t i = 0; i + 3 <= b.size(); i += 3) {
                const auto v = static_cast<int32_t>(static_cast<uint32_t>(b[i]) << 8 |
                                                    static_cast<uint32_t>(b[i + 1]) << 16 |
                                                    static_cast<uint32_t>(b[i + 2]) << 24);
                reference.push_back(static_cast<int16_t>(v >> 16));
            }
        }
        EXPECT_EQ(reference.size(), info->totalSamples * static_cast<size_t>(info->channels)) << name;
        EXPECT_EQ(d.samples, reference) << name;
    }
}

// Speex frames decode to speexdec --no-enh's samples; speexdec ends at the last granule, the decoder gives
// every frame of the last packet.
TEST(OggPacketDecoder, SpeexMatchesSpeexdecWithoutEnhancer) {
    for (const char* name : {"speex_narrowband.spx", "speex_wideband.spx"}) {
        const OggStreamPackets s = ReadOggStreams(FixturePath(name)).at(0);
        const std::optional<SpeexHeader> h = ParseSpeexHeader(s.packets.at(0));
        ASSERT_TRUE(h) << name;
        const size_t first = 2 + h->extraHeaders;
        const Decoded d =
            DecodeFresh(PacketFormat(WAVE_FORMAT_SPEEX, h->channels, h->rate, s.packets[0]), s, first);
        EXPECT_EQ(d.rate, h->rate) << name;
        EXPECT_EQ(d.channels, 1) << name;
        const fs::path raw = ScratchDir() / (std::string(name) + ".raw");
        ASSERT_TRUE(
            ::Run("speexdec --quiet --no-enh " + FixturePath(name) + " " + raw.string() + " 2>/dev/null"));
        const std::vector<int16_t> reference = ReadS16(raw);
        ASSERT_FALSE(reference.empty()) << name;
        ExpectSamplesNear(d.samples, 0, reference, 2, name);
        // Whole frames, up to the end of the last packet (its last frames may be left out by the encoder's
        // terminator).
        const auto packetSamples = static_cast<size_t>(h->framesPerPacket * h->ModeFrameSize());
        EXPECT_EQ(d.samples.size() % static_cast<size_t>(h->ModeFrameSize()), 0u) << name;
        EXPECT_LT(d.samples.size(), reference.size() + packetSamples) << name;
        EXPECT_LE(d.samples.size(), (s.packets.size() - first) * packetSamples) << name;
    }
}

// After Restart the same packets decode as they did on a new decoder: nothing of the filters' memory stays.
TEST(OggPacketDecoder, RestartForgetsWhereTheStreamStood) {
    struct Case {
        std::string file;
        WORD tag;
        int channels, rate;
        size_t first;
    };
    const Case cases[] = {
        {FixturePath("opus_5_1.opus"), WAVE_FORMAT_OPUS, 6, 48000, 2},
        {FixturePath("flac_16bit.oga"), WAVE_FORMAT_FLAC, 2, 44100, 2},
        {FixturePath("speex_wideband.spx"), WAVE_FORMAT_SPEEX, 1, 16000, 2},
    };
    for (const Case& c : cases) {
        const OggStreamPackets s = ReadOggStreams(c.file).at(0);
        const Bytes format = PacketFormat(c.tag, c.channels, c.rate, s.packets.at(0));
        const Decoded fresh = DecodeFresh(format, s, c.first);
        ASSERT_FALSE(fresh.samples.empty()) << c.file;
        ComPtr<IKrellAudioDecoder> decoder = CreateMedia<IKrellAudioDecoder>(CLSID_KrellAudioDecoder);
        // Halfway through, then back to the first audio packet.
        OggStreamPackets half = s;
        half.packets.resize(c.first + (s.packets.size() - c.first) / 2);
        Decoded ignored;
        Feed(decoder.Get(), format, half, c.first, &ignored, false);
        ASSERT_EQ(decoder->Restart(0), S_OK);
        Decoded again;
        Feed(decoder.Get(), format, s, c.first, &again);
        EXPECT_EQ(again.samples, fresh.samples) << c.file;
    }
}

// A first header no decoder can take fails the first chunk; damaged packets are passed over without harm.
TEST(OggPacketDecoder, DamagedHeadersFailAndDamagedPacketsArePassedOver) {
    const Bytes opus = OpusStream(FixturePath("opus_5_1.opus")).packets.at(0);
    const Bytes flac = ReadOggStreams(FixturePath("flac_16bit.oga")).at(0).packets.at(0);
    const Bytes speex = ReadOggStreams(FixturePath("speex_narrowband.spx")).at(0).packets.at(0);
    struct Case {
        const char* what;
        WORD tag;
        Bytes header;
    };
    Bytes badMapping = opus;
    badMapping[21] = 7;  // a channel of a stream the packets do not have
    Bytes badMode = speex;
    badMode[40] = 9;
    Bytes hugeFrames = speex;
    hugeFrames[66] = 1;  // 65 536 + frames per packet
    Bytes speexRate = speex;
    std::memset(speexRate.data() + 36, 0, 4);
    const Case cases[] = {
        {"Opus mapping beyond the streams", WAVE_FORMAT_OPUS, badMapping},
        {"FLAC mapping packet without STREAMINFO", WAVE_FORMAT_FLAC, Bytes(flac.begin(), flac.begin() + 20)},
        {"Speex mode 9", WAVE_FORMAT_SPEEX, badMode},
        {"Speex 65 536 frames per packet", WAVE_FORMAT_SPEEX, hugeFrames},
        {"Speex rate 0", WAVE_FORMAT_SPEEX, speexRate},
        {"Speex header cut short", WAVE_FORMAT_SPEEX, Bytes(speex.begin(), speex.begin() + 60)},
    };
    const Bytes packet(40, 0x5A);
    for (const Case& c : cases) {
        ComPtr<IKrellAudioDecoder> decoder = CreateMedia<IKrellAudioDecoder>(CLSID_KrellAudioDecoder);
        ComPtr<IKrellMediaData> chunk =
            MakeAudioBuffer(PacketFormat(c.tag, 2, 48000, c.header), packet.data(), packet.size());
        ComPtr<IKrellMediaData> out;
        EXPECT_TRUE(FAILED(decoder->Convert(chunk.Get(), out.ReleaseAndGetAddressOf()))) << c.what;
        EXPECT_EQ(out, nullptr) << c.what;
    }
    // Noise, empty and one-byte packets among good ones: each decoder goes on.
    std::srand(7);
    for (const auto& [file, tag, first] : {std::tuple{"opus_stereo.opus", WAVE_FORMAT_OPUS, size_t{2}},
                                           std::tuple{"flac_24bit.oga", WAVE_FORMAT_FLAC, size_t{2}},
                                           std::tuple{"speex_wideband.spx", WAVE_FORMAT_SPEEX, size_t{2}}}) {
        OggStreamPackets s = ReadOggStreams(FixturePath(file)).at(0);
        const Bytes format = PacketFormat(tag, 2, 48000, s.packets.at(0));
        const Decoded clean = DecodeFresh(format, s, first);
        for (size_t i = first; i < s.packets.size(); i += 3) {
            Bytes& p = s.packets[i];
            if (i % 2) {
                for (uint8_t& b : p) b = static_cast<uint8_t>(std::rand());
            } else {
                p.resize(i % 4 == 0 ? 0 : 1);
            }
        }
        const Decoded damaged = DecodeFresh(format, s, first);
        EXPECT_GT(damaged.samples.size(), clean.samples.size() / 3) << file;
    }
}

}  // namespace
