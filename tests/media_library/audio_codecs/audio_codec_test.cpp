// The Vorbis encoder object: its headers and packets are read back with libvorbis.
#include <gtest/gtest.h>
#include <vorbis/codec.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "media_objects/class_ids.h"
#include "media_objects/codecs.h"
#include "platform/win_media_types.h"
#include "tests/media_library/audio_codecs/media_test_env.h"

namespace {

// Describes 16-bit PCM input for the encoder. A negative `setting` means put_Setting is not
// called, which leaves the quality at whatever the format object starts with.
ComPtr<IKrellMediaFormat> InputFormat(int rate, int channels, int setting = -1) {
    ComPtr<IKrellAudioFormat> f = CreateMedia<IKrellAudioFormat>(CLSID_KrellAudioFormat);
    f->put_FormatTag(WAVE_FORMAT_PCM);
    f->put_SampleRate(rate);
    f->put_Channels(channels);
    f->put_BitsPerSample(16);
    if (setting >= 0) {
        ComPtr<IKrellAudioFormatEx> ex = f.As<IKrellAudioFormatEx>();
        EXPECT_TRUE(ex);
        // EXPECT_TRUE does not leave the function, so the null case still has to be kept from the
        // call.
        if (ex) ex->put_Setting(setting);
    }
    return f.As<IKrellMediaFormat>();
}

// The header MakeAudioBuffer puts before the samples. For 44100 Hz stereo the block is 4 bytes and
// the byte rate 176400. cbSize stays 0 from the initialiser, so no extension follows.
std::vector<uint8_t> PcmHeader(int rate, int channels) {
    WAVEFORMATEX w{};
    w.wFormatTag = WAVE_FORMAT_PCM;
    w.nChannels = static_cast<WORD>(channels);
    w.nSamplesPerSec = static_cast<DWORD>(rate);
    w.nBlockAlign = static_cast<WORD>(2 * channels);
    w.nAvgBytesPerSec = static_cast<DWORD>(2 * channels * rate);
    w.wBitsPerSample = 16;
    std::vector<uint8_t> h(sizeof(w));
    std::memcpy(h.data(), &w, sizeof(w));
    return h;
}

// `freqs[c]` Hz on WAVE channel c (0: silent).
std::vector<int16_t> Tones(int rate, int frames, const std::vector<double>& freqs) {
    const size_t channels = freqs.size();
    std::vector<int16_t> s(static_cast<size_t>(frames) * channels);
    // Samples are interleaved, frame by frame. The peak of 10000 is under a third of the 16-bit
    // range, so no tone comes near clipping.
    for (int i = 0; i < frames; ++i)
        for (size_t c = 0; c < channels; ++c)
            s[i * channels + c] =
                static_cast<int16_t>(std::lround(10000 * std::sin(2 * M_PI * freqs[c] * i / rate)));
    return s;
}

struct Packet {
    std::vector<uint8_t> bytes;  // the Vorbis packet, after its WAVEFORMATEX
    // In milliseconds, and naming the end of the packet rather than its start: WriterGranule turns
    // it into the packet's end granule.
    double timeStamp;
    double duration;
};

struct Encoded {
    std::vector<std::vector<uint8_t>> headers;
    std::vector<Packet> packets;
    // How many of the packets came out before PutInput(null); those from this index on were held
    // by the encoder until the stream was ended.
    size_t packetsBeforeEnd = 0;
};

// Checks the WAVEFORMATEX before a packet against the encoder's input rate and channel count, then
// strips it. The time stamp must be flagged valid, since the granule checks rest on it.
Packet ReadPacket(IKrellMediaData* out, int rate, int channels) {
    ComPtr<IKrellCompressedAudioData> compressed = QueryAs<IKrellCompressedAudioData>(out);
    EXPECT_TRUE(compressed);
    const std::vector<uint8_t> bytes = BufferBytes(out);
    Packet p{};
    EXPECT_GT(bytes.size(), sizeof(WAVEFORMATEX));
    // The expectation above only records the failure; this return keeps the copy below from
    // reading past a short buffer.
    if (bytes.size() <= sizeof(WAVEFORMATEX)) return p;
    WAVEFORMATEX w;
    std::memcpy(&w, bytes.data(), sizeof(w));
    EXPECT_EQ(w.wFormatTag, WAVE_FORMAT_VORBIS);
    EXPECT_EQ(w.nChannels, channels);
    EXPECT_EQ(w.nSamplesPerSec, static_cast<DWORD>(rate));
    // With no extension the header is exactly sizeof(w) bytes, which is why the packet can be
    // taken from there on.
    EXPECT_EQ(w.cbSize, 0);
    p.bytes.assign(bytes.begin() + sizeof(w), bytes.end());
    VARIANT_BOOL valid = VARIANT_FALSE;
    out->get_TimeStampValid(&valid);
    EXPECT_TRUE(valid);
    out->get_TimeStamp(&p.timeStamp);
    out->get_Duration(&p.duration);
    return p;
}

// The block of get_ExtraData: 2, two Xiph-laced sizes, three packets.
std::vector<std::vector<uint8_t>> SplitHeaders(const std::vector<uint8_t>& block) {
    std::vector<std::vector<uint8_t>> packets;
    // The first byte is the number of packets less one. Only the first two sizes are stored; the
    // third packet is what remains. Any malformed block gives an empty result, which
    // DecodeWithLibvorbis reports as headersOk being false.
    if (block.empty() || block[0] != 2) return packets;
    size_t pos = 1, sizes[2] = {0, 0};
    // A size is a run of 255s closed by a smaller byte, all added up: 600 is stored as 255, 255,
    // 90, and 255 as 255, 0. The closing byte is needed even when it is 0.
    for (size_t& size : sizes) {
        while (pos < block.size() && block[pos] == 255) size += block[pos++];
        if (pos == block.size()) return packets;
        size += block[pos++];
    }
    // Must come before the iterators below are formed, as sizes reaching past the block would put
    // them beyond its end.
    if (sizes[0] + sizes[1] > block.size() - pos) return packets;
    packets.emplace_back(block.begin() + pos, block.begin() + pos + sizes[0]);
    pos += sizes[0];
    packets.emplace_back(block.begin() + pos, block.begin() + pos + sizes[1]);
    pos += sizes[1];
    packets.emplace_back(block.begin() + pos, block.end());
    return packets;
}

// Runs a whole encoding in the order the codec is used: formats, BeginEncoding, headers, input
// with output drained after each buffer, the null input, a last drain, EndEncoding. `pcm` is
// interleaved in WAVE order. Failures are recorded as expectations and the run goes on.
Encoded Encode(const std::vector<int16_t>& pcm, int rate, int channels, int setting = -1) {
    Encoded e;
    ComPtr<IKrellAudioCodec> codec = CreateMedia<IKrellAudioCodec>(CLSID_KrellAudioCodec);
    EXPECT_EQ(codec->put_OutputFormatTag(WAVE_FORMAT_VORBIS), S_OK);
    EXPECT_EQ(codec->put_InputFormat(InputFormat(rate, channels, setting).Get()), S_OK);
    EXPECT_EQ(codec->BeginEncoding(), S_OK);
    ComPtr<IKrellAudioCodecHeaders> headers = codec.As<IKrellAudioCodecHeaders>();
    EXPECT_TRUE(headers);
    ComPtr<IKrellMediaData> block;
    EXPECT_EQ(headers->get_ExtraData(block.ReleaseAndGetAddressOf()), S_OK);
    if (!block) return e;
    e.headers = SplitHeaders(BufferBytes(block.Get()));

    const std::vector<uint8_t> header = PcmHeader(rate, channels);
    // Takes all packets that are ready. One input buffer may give none or several, so GetOutput is
    // called until it no longer returns S_OK, and that last call must leave the pointer null.
    auto drain = [&] {
        ComPtr<IKrellMediaData> out;
        while (codec->GetOutput(out.ReleaseAndGetAddressOf()) == S_OK)
            e.packets.push_back(ReadPacket(out.Get(), rate, channels));
        EXPECT_EQ(out, nullptr);
    };
    // Buffers of 0.1 s, as a host would write them.
    const size_t step = static_cast<size_t>(rate / 10) * channels;
    // `step` counts samples over all channels: 8820 for 44100 Hz stereo, or 17640 bytes. The last
    // buffer holds whatever is left.
    for (size_t pos = 0; pos < pcm.size(); pos += step) {
        const size_t n = std::min(step, pcm.size() - pos);
        ComPtr<IKrellMediaData> buffer =
            MakeAudioBuffer(header, reinterpret_cast<const uint8_t*>(pcm.data() + pos), n * 2);
        EXPECT_EQ(codec->PutInput(buffer.Get()), S_OK);
        drain();
    }
    // Has to be taken before the null input, which releases the packets still held.
    e.packetsBeforeEnd = e.packets.size();
    EXPECT_EQ(codec->PutInput(nullptr), S_OK);
    drain();
    EXPECT_EQ(codec->EndEncoding(), S_OK);
    return e;
}

// libvorbis' decode of the packets, interleaved in Vorbis channel order, with each packet's end granule.
struct VorbisDecode {
    bool headersOk = false;
    int channels = 0;
    long rate = 0;
    std::vector<float> samples;
    // Worked out from the block sizes, not read from the encoder, so it can be compared with the
    // encoder's time stamps. The last entry counts a full block even where the stream ends inside
    // it.
    std::vector<int64_t> granules;
};

// Feeds the raw packets straight to libvorbis without an Ogg layer, so the packet flags and
// numbers a demuxer would supply are set by hand. If a header is refused, no audio is decoded and
// the other results keep their defaults.
VorbisDecode DecodeWithLibvorbis(const Encoded& e) {
    VorbisDecode d;
    vorbis_info vi;
    vorbis_comment vc;
    vorbis_info_init(&vi);
    vorbis_comment_init(&vc);
    d.headersOk = e.headers.size() == 3;
    for (size_t i = 0; d.headersOk && i < 3; ++i) {
        ogg_packet op{};
        op.packet = const_cast<unsigned char*>(e.headers[i].data());
        op.bytes = static_cast<long>(e.headers[i].size());
        // libvorbis accepts the identification header only from a packet marked as beginning the
        // stream.
        op.b_o_s = i == 0;
        op.packetno = static_cast<ogg_int64_t>(i);
        d.headersOk = vorbis_synthesis_headerin(&vi, &vc, &op) == 0;
    }
    if (d.headersOk) {
        d.channels = vi.channels;
        d.rate = vi.rate;
        vorbis_dsp_state vd;
        vorbis_block vb;
        vorbis_synthesis_init(&vd, &vi);
        vorbis_block_init(&vd, &vb);
        int64_t granule = 0;
        long previousBlock = 0;
        for (size_t i = 0; i < e.packets.size(); ++i) {
            ogg_packet op{};
            op.packet = const_cast<unsigned char*>(e.packets[i].bytes.data());
            op.bytes = static_cast<long>(e.packets[i].bytes.size());
            op.packetno = static_cast<ogg_int64_t>(i + 3);
            const long block = vorbis_packet_blocksize(&vi, &op);
            // Neighbouring blocks overlap, so a packet completes a quarter of the previous block
            // plus a quarter of its own: 2048 after 2048 gives 1024 samples, 256 after 2048 gives
            // 576. The first packet completes none and its granule is 0.
            if (previousBlock) granule += previousBlock / 4 + block / 4;
            previousBlock = block;
            d.granules.push_back(granule);
            // Only the last packet gets a granule position. The others carry -1, meaning unknown,
            // and libvorbis keeps its own count for them.
            op.e_o_s = i + 1 == e.packets.size();
            // The end-of-stream granule tells libvorbis how much of the last block is real.
            op.granulepos =
                op.e_o_s ? static_cast<ogg_int64_t>(std::floor(e.packets[i].timeStamp * vi.rate / 1000.0))
                         : -1;
            if (vorbis_synthesis(&vb, &op) == 0) vorbis_synthesis_blockin(&vd, &vb);
            float** pcm;
            int n;
            // pcmout offers the samples that are ready and vorbis_synthesis_read marks them as
            // used; without that call the loop would be handed the same samples again.
            while ((n = vorbis_synthesis_pcmout(&vd, &pcm)) > 0) {
                for (int j = 0; j < n; ++j)
                    for (int c = 0; c < vi.channels; ++c) d.samples.push_back(pcm[c][j]);
                vorbis_synthesis_read(&vd, n);
            }
        }
        // Torn down in reverse order of set-up: the decoder state refers to `vi`, so the info is
        // cleared last.
        vorbis_block_clear(&vb);
        vorbis_dsp_clear(&vd);
    }
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return d;
}

// The writer's granule position of a packet: truncated or rounded, the stamps must give the same count.
int64_t WriterGranule(double timeStamp, int rate) {
    // At 44100 Hz, granule 576 is about 13.0612 ms. A stamp slightly too small would give 575.99,
    // which truncates to 575 but rounds to 576, and the check below would fail.
    const double exact = rate * timeStamp / 1000.0;
    const int64_t truncated = static_cast<int64_t>(exact);
    EXPECT_EQ(truncated, std::llround(exact)) << timeStamp;
    return truncated;
}

TEST(AudioCodec, EncodesSineThatDecodesBack) {
    // 89434 frames, a length that does not fall on a block boundary, so the final block has to be
    // cut short.
    const int rate = 44100, frames = 2 * rate + 1234;
    const std::vector<int16_t> pcm = Tones(rate, frames, {440, 1000});
    const Encoded e = Encode(pcm, rate, 2);
    const VorbisDecode d = DecodeWithLibvorbis(e);
    ASSERT_TRUE(d.headersOk);
    EXPECT_EQ(d.channels, 2);
    EXPECT_EQ(d.rate, rate);
    // Equal lengths allow the comparison index by index: the decode has neither extra samples at
    // the start nor padding at the end. For stereo, WAVE and Vorbis order are the same.
    ASSERT_EQ(d.samples.size(), pcm.size());
    double signal = 0, noise = 0;
    for (size_t i = 0; i < pcm.size(); ++i) {
        const double x = pcm[i] / 32768.0;
        signal += x * x;
        noise += (d.samples[i] - x) * (d.samples[i] - x);
    }
    // 20 dB means the error holds less than a hundredth of the signal's energy. A shift of the
    // samples against the input would show up here as noise.
    EXPECT_GT(10 * std::log10(signal / noise), 20.0);
}

// The writer's granule position of each packet is its end granule; durations add up.
TEST(AudioCodec, TimeStampsGiveExactGranules) {
    for (int rate : {44100, 48000, 22050, 8000}) {
        const int frames = rate * 3 / 2 + 77;
        const Encoded e = Encode(Tones(rate, frames, {300}), rate, 1);
        const VorbisDecode d = DecodeWithLibvorbis(e);
        ASSERT_TRUE(d.headersOk);
        ASSERT_EQ(d.granules.size(), e.packets.size());
        double total = 0;
        // Stops before the last packet, whose computed granule counts the whole block while its
        // stamp ends at the input's last sample.
        for (size_t i = 0; i + 1 < e.packets.size(); ++i) {
            EXPECT_EQ(WriterGranule(e.packets[i].timeStamp, rate), d.granules[i]) << rate << " packet " << i;
            total += e.packets[i].duration;
        }
        // The last packet ends at the last input sample, short of its full block.
        EXPECT_EQ(WriterGranule(e.packets.back().timeStamp, rate), frames) << rate;
        total += e.packets.back().duration;
        // The durations must cover the input once, without gaps or overlap: at 44100 Hz, 66227
        // frames make about 1501.746 ms.
        EXPECT_NEAR(total, frames * 1000.0 / rate, 1e-6);
    }
}

// PutInput(null) ends the stream: the packets still held come out, the last of them ending at the last
// sample.
TEST(AudioCodec, DrainGivesTheLastPackets) {
    const int rate = 44100, frames = rate + 500;
    const Encoded e = Encode(Tones(rate, frames, {440, 660}), rate, 2);
    // An assertion, because the index packetsBeforeEnd - 1 below would wrap around at zero.
    ASSERT_GT(e.packetsBeforeEnd, 0u);
    ASSERT_GT(e.packets.size(), e.packetsBeforeEnd);
    EXPECT_LT(WriterGranule(e.packets[e.packetsBeforeEnd - 1].timeStamp, rate), frames);
    EXPECT_EQ(WriterGranule(e.packets.back().timeStamp, rate), frames);
}

// Sum of squares of one channel, stepping through the interleaved samples; `channel` is an index
// in Vorbis order.
double Energy(const VorbisDecode& d, int channel) {
    double e = 0;
    for (size_t i = static_cast<size_t>(channel); i < d.samples.size(); i += static_cast<size_t>(d.channels))
        e += d.samples[i] * d.samples[i];
    return e;
}

// WAVE order in (L R C LFE Ls Rs), Vorbis order out (L C R Ls Rs LFE).
TEST(AudioCodec, SurroundGoesInVorbisChannelOrder) {
    const int rate = 48000;
    // Indexed by WAVE channel, giving the Vorbis one: the centre is 2 in WAVE and 1 in Vorbis, the
    // LFE 3 and 5.
    const int vorbisOf[6] = {0, 2, 1, 5, 3, 4};
    for (int wave = 0; wave < 6; ++wave) {
        std::vector<double> freqs(6, 0.0);
        // One channel sounds at a time. The LFE carries only low frequencies, so it gets 60 Hz
        // instead of 500.
        freqs[static_cast<size_t>(wave)] = wave == 3 ? 60 : 500;
        const VorbisDecode d = DecodeWithLibvorbis(Encode(Tones(rate, rate, freqs), rate, 6));
        ASSERT_EQ(d.channels, 6);
        const double loud = Energy(d, vorbisOf[wave]);
        for (int c = 0; c < 6; ++c)
            if (c != vorbisOf[wave]) {
                // Some leakage is allowed for lossy coding, up to 1% of the energy. A silent
                // target channel fails too, since no energy is below zero.
                EXPECT_LT(Energy(d, c), loud * 0.01) << "WAVE " << wave << " Vorbis " << c;
            }
    }
}

TEST(AudioCodec, OutputFormatAndQuality) {
    long bitRates[2] = {0, 0};
    const int settings[2] = {0, 10};
    for (int i = 0; i < 2; ++i) {
        ComPtr<IKrellAudioCodec> codec = CreateMedia<IKrellAudioCodec>(CLSID_KrellAudioCodec);
        // No output tag is set in this test, so the Vorbis tag expected below is also the codec's
        // default.
        ASSERT_EQ(codec->put_InputFormat(InputFormat(44100, 2, settings[i]).Get()), S_OK);
        ASSERT_EQ(codec->BeginEncoding(), S_OK);
        ComPtr<IKrellMediaFormat> format;
        ASSERT_EQ(codec->get_OutputFormat(format.ReleaseAndGetAddressOf()), S_OK);
        ComPtr<IKrellAudioFormat> audio = format.As<IKrellAudioFormat>();
        ASSERT_TRUE(audio);
        LONG tag = 0, rate = 0, channels = 0, bits = 0, bitRate = 0;
        audio->get_FormatTag(&tag);
        audio->get_SampleRate(&rate);
        audio->get_Channels(&channels);
        audio->get_BitsPerSample(&bits);
        audio->get_BitRate(&bitRate);
        EXPECT_EQ(tag, WAVE_FORMAT_VORBIS);
        EXPECT_EQ(rate, 44100);
        EXPECT_EQ(channels, 2);
        EXPECT_EQ(bits, 16);
        EXPECT_GT(bitRate, 0);
        bitRates[i] = bitRate;
    }
    // The bit rate reported must follow the setting: 0 is the lowest quality here and 10 the
    // highest.
    EXPECT_LT(bitRates[0], bitRates[1]);
}

// One codec object goes through all the refusals in turn, so the later steps also show that a
// refused call leaves it usable.
TEST(AudioCodec, RefusesWhatItCannotEncode) {
    ComPtr<IKrellAudioCodec> codec = CreateMedia<IKrellAudioCodec>(CLSID_KrellAudioCodec);
    ComPtr<IKrellMediaFormat> format;
    ComPtr<IKrellMediaData> out;
    EXPECT_EQ(codec->put_OutputFormatTag(WAVE_FORMAT_MPEGLAYER3), E_INVALIDARG);
    EXPECT_TRUE(FAILED(codec->BeginEncoding()));  // no input format
    EXPECT_EQ(codec->put_InputFormat(nullptr), E_INVALIDARG);
    EXPECT_TRUE(FAILED(codec->put_InputFormat(InputFormat(44100, 0).Get())));
    const std::vector<uint8_t> header = PcmHeader(44100, 2);
    const int16_t samples[8] = {};
    ComPtr<IKrellMediaData> buffer = MakeAudioBuffer(header, reinterpret_cast<const uint8_t*>(samples), 16);
    EXPECT_TRUE(FAILED(codec->PutInput(buffer.Get())));  // not encoding

    // A rate libvorbisenc has no mode for.
    ASSERT_EQ(codec->put_InputFormat(InputFormat(400000, 2).Get()), S_OK);
    // The format itself was accepted; the refusal comes only when encoding begins. After it there
    // is neither an output format nor header data to fetch.
    EXPECT_TRUE(FAILED(codec->BeginEncoding()));
    EXPECT_TRUE(FAILED(codec->get_OutputFormat(format.ReleaseAndGetAddressOf())));
    EXPECT_EQ(format, nullptr);
    EXPECT_TRUE(FAILED(codec.As<IKrellAudioCodecHeaders>()->get_ExtraData(out.ReleaseAndGetAddressOf())));

    ASSERT_EQ(codec->put_InputFormat(InputFormat(44100, 1).Get()), S_OK);
    ASSERT_EQ(codec->BeginEncoding(), S_OK);
    EXPECT_EQ(codec->PutInput(buffer.Get()), E_INVALIDARG);  // two channels given to a mono encoder
    const std::vector<uint8_t> tiny(10, 0);
    // Ten bytes cannot hold the 18 of a WAVEFORMATEX.
    EXPECT_EQ(codec->PutInput(MakeAudioBuffer(tiny, nullptr, 0).Get()), E_INVALIDARG);
    // The refused buffers must have queued nothing: S_FALSE with a null pointer is the answer when
    // no packet is ready.
    EXPECT_EQ(codec->GetOutput(out.ReleaseAndGetAddressOf()), S_FALSE);
    EXPECT_EQ(out, nullptr);
}

}  // namespace
