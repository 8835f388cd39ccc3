// ReadAudio and ReadAudioSamples: requests of any length give the same PCM as one continuous decode, with the
// headers, time stamps and durations of what they deliver.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "delivery_test_support.h"
#include "media_objects/pcm_header.h"

namespace {

struct AudioStream {
    std::vector<BYTE> header;  // of the first buffer
    std::vector<BYTE> bytes;
    std::vector<AudioInfo> buffers;
};

// Reads the whole track: by `ms` milliseconds per request, or chunk by chunk when `ms` is 0.
AudioStream ReadAll(IOGMFile3* c, double ms) {
    AudioStream out;
    for (int i = 0; i < 100000; ++i) {
        ComPtr<IUnknown> buffer;
        const HRESULT hr = ms > 0 ? c->ReadAudio(ms, buffer.ReleaseAndGetAddressOf())
                                  : c->ReadAudioSamples(0, buffer.ReleaseAndGetAddressOf());
        EXPECT_EQ(hr, S_OK);
        if (!buffer) break;
        AudioInfo info = DescribeAudio(buffer.Get());
        if (out.header.empty()) out.header = info.header;
        out.bytes.insert(out.bytes.end(), info.samples.begin(), info.samples.end());
        out.buffers.push_back(std::move(info));
    }
    return out;
}

class FixtureAudio : public ::testing::TestWithParam<const char*> {};

TEST_P(FixtureAudio, RequestsOfAnyLengthGiveTheContinuousDecode) {
    const std::string file = Fixture(GetParam());
    ComPtr<IOGMFile3> chunks = OpenComponent(file);
    const AudioStream whole = ReadAll(chunks.Get(), 0);
    ASSERT_FALSE(whole.bytes.empty());
    for (const AudioInfo& chunk : whole.buffers) EXPECT_FALSE(chunk.timeStampValid || chunk.durationValid);
    double untouched = -1.0;
    chunks->get_audioCurrentTime(&untouched);
    EXPECT_EQ(untouched, 0.0);

    WAVEFORMATEX format;
    std::memcpy(&format, whole.header.data(), sizeof(format));
    for (const double ms : {10.0, 100.0, 33.3}) {
        SCOPED_TRACE(std::string(GetParam()) + " in steps of " + std::to_string(ms) + " ms");
        ComPtr<IOGMFile3> c = OpenComponent(file);
        const AudioStream stepped = ReadAll(c.Get(), ms);
        ASSERT_EQ(stepped.bytes.size(), whole.bytes.size());
        EXPECT_TRUE(stepped.bytes == whole.bytes);
        EXPECT_TRUE(stepped.header == whole.header);
        // Every buffer but the last holds the samples asked for, stamped where the one before ended.
        const auto perRequest = static_cast<std::size_t>(format.nSamplesPerSec * ms / 1000.0 + 1e-10);
        double t = 0.0;
        for (std::size_t i = 0; i < stepped.buffers.size(); ++i) {
            const AudioInfo& b = stepped.buffers[i];
            const std::size_t samples = b.samples.size() / format.nBlockAlign;
            if (i + 1 < stepped.buffers.size()) {
                EXPECT_EQ(samples, perRequest) << i;
            }
            EXPECT_DOUBLE_EQ(b.timeStamp, t) << i;
            EXPECT_DOUBLE_EQ(b.duration, samples * 1000.0 / format.nSamplesPerSec) << i;
            t += b.duration;
        }
        double current = 0.0;
        c->get_audioCurrentTime(&current);
        EXPECT_DOUBLE_EQ(current, t);
        // At the end: no buffer and no movement.
        ComPtr<IUnknown> after;
        EXPECT_EQ(c->ReadAudio(ms, after.ReleaseAndGetAddressOf()), S_OK);
        EXPECT_FALSE(after);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureAudio,
                         ::testing::Values("ogm_xvid_pcm.ogm", "ogm_xvid_mp3_srt.ogm", "ogm_xvid_ac3.ogm",
                                           "theora_vorbis.ogg", "vorbis_only.ogg", "vorbis_5_1.ogg",
                                           "theora_opus.ogg", "opus_5_1.opus", "flac_24bit.oga",
                                           "speex_chirp_pages.spx"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return TestNameOf(info.param);
                         });

// Stored PCM passes through the decoder unchanged: the bytes are those ffmpeg decodes, up to where the reader
// stops.
// ffmpeg's copy of the first audio stream's packets, their payloads one after another.
std::vector<BYTE> FfmpegAudioPayloads(const std::string& path) {
    const std::string out = WorkDir() + "/payloads.bin";
    const std::string command =
        "ffmpeg -v error -y -i '" + path + "' -map 0:a:0 -c copy -f data '" + out + "'";
    if (std::system(command.c_str()) != 0) return {};
    std::ifstream in(out, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// In compressed mode requests of a length deliver the stored bytes as they are, behind the track's own wave
// format: the bytes of all requests equal those of the chunks as they come and, for OGM audio, ffmpeg's
// copy of the packets. (They used to carry the extension bytes of the stored header inside the audio and be
// labelled 16-bit PCM; AC3, with its 2 bits per sample, gave nothing.)
TEST(ReadAudio, CompressedRequestsDeliverTheStoredBytes) {
    struct Case {
        const char* file;
        WORD formatTag;
        bool ffmpegCopies;  // ffmpeg's packets are the stored bytes (not so for Vorbis, rebuilt into pages)
    } cases[] = {
        {"ogm_xvid_mp3_srt.ogm", 0x55, true},
        {"ogm_xvid_ac3.ogm", 0x2000, true},
        {"theora_vorbis.ogg", WAVE_FORMAT_VORBIS, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.file);
        ComPtr<IOGMFile3> chunks = OpenComponent(Fixture(k.file));
        ASSERT_EQ(chunks->put_CompressedAudio(VARIANT_TRUE), S_OK);
        const AudioStream stored = ReadAll(chunks.Get(), 0);
        ASSERT_FALSE(stored.bytes.empty());
        if (k.ffmpegCopies) {
            EXPECT_TRUE(stored.bytes == FfmpegAudioPayloads(Fixture(k.file)));
        }

        for (const double ms : {10.0, 250.0}) {
            SCOPED_TRACE(ms);
            ComPtr<IOGMFile3> c = OpenComponent(Fixture(k.file));
            ASSERT_EQ(c->put_CompressedAudio(VARIANT_TRUE), S_OK);
            const AudioStream requests = ReadAll(c.Get(), ms);
            ASSERT_GT(requests.buffers.size(), 1u);
            EXPECT_EQ(requests.bytes.size(), stored.bytes.size());
            EXPECT_TRUE(requests.bytes == stored.bytes);
            EXPECT_TRUE(requests.header == stored.header);
            WAVEFORMATEX format;
            std::memcpy(&format, requests.header.data(), sizeof(format));
            EXPECT_EQ(format.wFormatTag, k.formatTag);
            // The requests are timed at the track's measured byte rate: together they last about the track
            // (within a few percent: the rate counts the stored packets, the delivered stream also holds
            // what the reader rebuilds around them, such as Vorbis pages and headers).
            double duration = 0.0, sum = 0.0;
            c->get_audioDuration(&duration);
            for (const AudioInfo& b : requests.buffers) sum += b.duration;
            EXPECT_NEAR(sum, duration, duration * 0.05);
            EXPECT_NEAR(requests.buffers[1].timeStamp, requests.buffers[0].duration, 1e-9);
        }
    }
}

TEST(ReadAudio, PcmIsDeliveredAsStored) {
    ComPtr<IOGMFile3> c = OpenComponent(Fixture("ogm_xvid_pcm.ogm"));
    const AudioStream got = ReadAll(c.Get(), 100);
    const std::vector<std::int16_t> expected = FfmpegPcm(Fixture("ogm_xvid_pcm.ogm"));
    ASSERT_GE(expected.size() * 2, got.bytes.size());
    ASSERT_GT(got.bytes.size(), 0u);
    EXPECT_EQ(std::memcmp(expected.data(), got.bytes.data(), got.bytes.size()), 0);
}

TEST(ReadAudio, TwoTenMillisecondRequestsOnStereo) {
    SessionUnderTest s;
    ASSERT_EQ(s.Open(Fixture("vorbis_only.ogg")), S_OK);
    ComPtr<IUnknown> first, second, tiny;
    ASSERT_EQ(s->ReadAudio(10, first.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(s->ReadAudio(10, second.ReleaseAndGetAddressOf()), S_OK);
    const AudioInfo a = DescribeAudio(first.Get()), b = DescribeAudio(second.Get());
    ASSERT_EQ(a.header.size(), 18u);
    WAVEFORMATEX format;
    std::memcpy(&format, a.header.data(), sizeof(format));
    EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(format.nChannels, 2);
    EXPECT_EQ(format.nSamplesPerSec, 44100u);
    EXPECT_EQ(format.nBlockAlign, 4);
    EXPECT_EQ(format.nAvgBytesPerSec, 176400u);
    EXPECT_EQ(format.wBitsPerSample, 16);
    EXPECT_EQ(format.cbSize, 0);
    EXPECT_EQ(a.samples.size(), 1764u);
    EXPECT_EQ(b.samples.size(), 1764u);
    EXPECT_DOUBLE_EQ(a.timeStamp, 0.0);
    EXPECT_DOUBLE_EQ(b.timeStamp, 10.0);
    EXPECT_DOUBLE_EQ(a.duration, 10.0);
    // Less than a sample frame: nothing, and S_OK.
    EXPECT_EQ(s->ReadAudio(0.01, tiny.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_FALSE(tiny);
    EXPECT_EQ(s->ReadAudioSamples(-1, tiny.ReleaseAndGetAddressOf()), MakeHResult(0x80040308));
    // What the second request's chunk gave beyond it waits for the next one.
    EXPECT_GT(s->CarriedAudioBytes(), 0u);
}

TEST(ReadAudio, SixChannelsComeWithTheExtensibleHeader) {
    ComPtr<IOGMFile3> c = OpenComponent(Fixture("vorbis_5_1.ogg"));
    ComPtr<IUnknown> buffer;
    ASSERT_EQ(c->ReadAudio(10, buffer.ReleaseAndGetAddressOf()), S_OK);
    const AudioInfo info = DescribeAudio(buffer.Get());
    ASSERT_EQ(info.header.size(), 40u);
    WAVEFORMATEXTENSIBLE header;
    std::memcpy(&header, info.header.data(), sizeof(header));
    EXPECT_EQ(header.Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
    EXPECT_EQ(header.Format.nChannels, 6);
    EXPECT_EQ(header.Format.cbSize, 22);
    EXPECT_EQ(header.Format.nBlockAlign, 12);
    EXPECT_EQ(header.wValidBitsPerSample, 16);
    EXPECT_EQ(header.dwChannelMask, 0x3Fu);
    EXPECT_TRUE(header.SubFormat == KSDATAFORMAT_SUBTYPE_PCM);
    EXPECT_EQ(info.samples.size(), 441u * 12u);
}

TEST(ReadAudio, HeadersAndMasksByChannelCount) {
    const struct {
        WORD channels;
        DWORD mask;
    } masks[] = {{1, 0}, {2, 0}, {3, 0xB}, {4, 0x33}, {5, 0x37}, {6, 0x3F}, {7, 0x637}, {8, 0x63F}, {9, 0}};
    for (const auto& m : masks) {
        EXPECT_EQ(DefaultChannelMask(m.channels), m.mask) << m.channels;
        const WAVEFORMATEXTENSIBLE h = PcmWaveFormat(48000, m.channels, 16);
        EXPECT_EQ(h.Format.wFormatTag, m.channels <= 2 ? WAVE_FORMAT_PCM : WAVE_FORMAT_EXTENSIBLE);
        EXPECT_EQ(h.Format.cbSize, m.channels <= 2 ? 0 : 22);
        EXPECT_EQ(h.Format.nBlockAlign, 2 * m.channels);
        EXPECT_EQ(h.Format.nAvgBytesPerSec, 96000u * m.channels);
        if (m.channels > 2) {
            EXPECT_EQ(h.dwChannelMask, m.mask);
        }
    }
}

TEST(ReadAudio, NothingWithoutAudioOrFile) {
    ComPtr<IOGMFile3> closed = NewLinkedComponent();
    ComPtr<IUnknown> buffer;
    EXPECT_EQ(closed->ReadAudio(100, buffer.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_FALSE(buffer);
    EXPECT_EQ(closed->ReadAudioSamples(100, buffer.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_FALSE(buffer);
    ComPtr<IOGMFile3> videoOnly = OpenComponent(Fixture("ogm_h264.ogm"));
    EXPECT_EQ(videoOnly->ReadAudio(100, buffer.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_FALSE(buffer);
    // A request too large for one buffer is refused, and ReadAudio still answers S_OK.
    ComPtr<IOGMFile3> c = OpenComponent(Fixture("vorbis_only.ogg"));
    EXPECT_EQ(c->ReadAudioSamples(0x7FFFFFFF, buffer.ReleaseAndGetAddressOf()), MakeHResult(0x80040308));
    EXPECT_EQ(c->ReadAudio(1e12, buffer.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_FALSE(buffer);
}

// Switching the audio track during playback continues the new track at the video's position. (The Vorbis
// track of this file cannot be positioned: its pages are all indexed at time 0. The MP3 track can.)
TEST(AudioTrackNumber, SwitchesTracksAtTheVideoPosition) {
    ComPtr<IOGMFile3> c = OpenComponent(Fixture("ogm_xvid_mp3_vorbis_two_srt.ogm"));
    ASSERT_EQ(c->put_audioTrackNumber(1), S_OK);
    for (int i = 0; i < 25; ++i) {
        ComPtr<IUnknown> frame;
        c->ReadVideo(frame.ReleaseAndGetAddressOf());
    }
    ASSERT_EQ(c->put_audioTrackNumber(0), S_OK);
    double audio = 0.0;
    c->get_audioCurrentTime(&audio);
    EXPECT_NEAR(audio, 1000.0, 0.05);
    ComPtr<IUnknown> buffer;
    ASSERT_EQ(c->ReadAudio(100, buffer.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_TRUE(buffer);
    const AudioInfo info = DescribeAudio(buffer.Get());
    EXPECT_NEAR(info.timeStamp, 1000.0, 0.05);
    EXPECT_EQ(info.samples.size(), 4410u * 2u);  // mono, 44.1 kHz
    LONG number = -1;
    c->get_audioTrackNumber(&number);
    EXPECT_EQ(number, 0);
}

// Decoded Vorbis has oggdec's samples: the end cut at the stream's last granule, the start of a stream that
// begins after zero where its first granule says, the same samples (oggdec writes 5.1 and 7.1 in Vorbis
// channel order, delivered audio is in WAVE order), the first buffer stamped where the stream begins and the
// read position ending at audioDuration. Read by requests and chunk by chunk, in Ogg and inside OGM, from
// ffmpeg, GStreamer, oggenc, oggz-merge and oggz-chop, also where ogmmerge stamped its pages with the granule
// of a later page.
TEST(VorbisLength, StartsAndEndsWhereTheGranulesSayAsOggdecDoes) {
    // The WAVE channel of each Vorbis channel. 5.1: WAVE L R C LFE RL RR, Vorbis L C R RL RR LFE; 7.1: WAVE
    // L R C LFE RL RR SL SR, Vorbis L C R SL SR RL RR LFE.
    constexpr int kFromWave51[] = {0, 2, 1, 4, 5, 3};
    constexpr int kFromWave71[] = {0, 2, 1, 6, 7, 4, 5, 3};
    struct Case {
        const char* name;
        LONG track;
        double startMs;  // where the stream's first granule puts its first sample
    };
    for (const Case& k :
         {Case{"vorbis_mono_odd.ogg", 0, 0.0}, Case{"vorbis_only.ogg", 0, 0.0},
          Case{"theora_vorbis.ogg", 0, 0.0}, Case{"vorbis_5_1.ogg", 0, 0.0},
          Case{"theora_vorbis_cut3s.ogg", 0, 125504 * 1000.0 / 44100},
          Case{"ogm_xvid_mp3_vorbis_two_srt.ogm", 1, 0.0}, Case{"gst_theora_vorbis.ogg", 0, 0.0},
          Case{"gst_theora_vorbis_skeleton.ogg", 0, 0.0}, Case{"oggenc_7_1_picture.ogg", 0, 0.0},
          Case{"theora_vorbis_oggz_merge.ogg", 0, 0.0},
          Case{"theora_vorbis_oggz_chop.ogg", 0, 12864 * 1000.0 / 44100},
          // ogmmerge's pages carry the granule of a later page: 78 packets the final one.
          Case{"ogm_xvid_vorbis_big_pages.ogm", 0, 0.0}}) {
        SCOPED_TRACE(k.name);
        std::ifstream truthFile(Fixture(std::string("truth/") + k.name + ".oggdec"));
        std::string truth;
        std::getline(truthFile, truth);
        unsigned long long samples = 0;
        ASSERT_EQ(std::sscanf(truth.c_str() + truth.find("samples="), "samples=%llu", &samples), 1);
        const std::string md5 = truth.substr(truth.find("md5=") + 4, 32);
        for (const double ms : {0.0, 100.0}) {
            ComPtr<IOGMFile3> c = OpenComponent(Fixture(k.name));
            if (k.track != 0) {
                ASSERT_EQ(c->put_audioTrackNumber(k.track), S_OK);
            }
            const AudioStream stream = ReadAll(c.Get(), ms);
            ASSERT_FALSE(stream.buffers.empty());
            WAVEFORMATEX format;
            std::memcpy(&format, stream.header.data(), sizeof(format));
            ASSERT_EQ(stream.bytes.size(), samples * format.nBlockAlign) << ms;
            std::vector<BYTE> ordered = stream.bytes;
            const int* fromWave = format.nChannels == 6   ? kFromWave51
                                  : format.nChannels == 8 ? kFromWave71
                                                          : nullptr;
            if (fromWave) {
                const std::size_t block = format.nBlockAlign;
                for (std::size_t frame = 0; frame < samples; ++frame)
                    for (int v = 0; v < format.nChannels; ++v)
                        std::memcpy(&ordered[frame * block + 2 * v],
                                    &stream.bytes[frame * block + 2 * fromWave[v]], 2);
            }
            EXPECT_EQ(Md5Hex(ordered.data(), ordered.size()), md5) << ms;
            if (ms > 0) {
                EXPECT_NEAR(stream.buffers.front().timeStamp, k.startMs, 1e-6);
                double current = 0.0, duration = 0.0;
                c->get_audioCurrentTime(&current);
                c->get_audioDuration(&duration);
                EXPECT_NEAR(current,
                            k.startMs + static_cast<double>(samples) * 1000.0 / format.nSamplesPerSec, 1e-6);
                EXPECT_LE(current, duration + 1.0);
            }
        }
    }
}

}  // namespace
