// Every real fixture opens: its tracks, formats and durations are published, agree with ffprobe where ffprobe
// reads the file, and the decoding path prepared for its video is the one its FOURCC calls for.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "media_objects/codec_ids.h"
#include "media_objects/color_space.h"
#include "ogg_reader/ogm.h"
#include "opening_test_support.h"
#include "platform/vfw.h"

namespace {

enum class Path { kNone, kRaw, kCodec, kVfw };

struct FixtureCase {
    const char* file;
    LONG videoTracks, audioTracks, dataTracks;
    const char* fourcc;  // "" for BI_RGB
    LONG width, height, aspectX, aspectY;
    double frameRate;
    Path path;
    ULONG color;
    LONG audioTag, audioRate, audioChannels, audioBits;  // track 0, as published
    double videoDuration, audioDuration;                 // whole milliseconds
    bool probe;                                          // ffprobe reads every stream of the file correctly
};

std::ostream& operator<<(std::ostream& os, const FixtureCase& c) {
    return os << c.file;
}

// Durations: the video track ends with its last frame, 50 frames at 25 per second at 2 s (OGM and Theora
// alike; an OGM granule numbers the last frame from 0, a Theora granule counts the frames); audio ends with
// its last sample. ogmmerge writes 24 bits per pixel into every OGM video header, so the 32-bit raw file
// announces 24 as well. The AC3 track's header gives 2 bits per sample, which is published as it stands.
const FixtureCase kFixtures[] = {
    {"ogm_h264.ogm", 1, 0, 0, "H264", 160, 120, 160, 120, 25, Path::kCodec, kColorYuv420, 0, 0, 0, 0, 2000, 0,
     true},
    {"ogm_mjpeg_422.ogm", 1, 0, 0, "MJPG", 160, 120, 160, 120, 25, Path::kCodec, kColorYuv420, 0, 0, 0, 0,
     2000, 0, true},
    {"ogm_raw_iyuv.ogm", 1, 0, 0, "IYUV", 80, 60, 80, 60, 25, Path::kRaw, kColorYuv420, 0, 0, 0, 0, 600, 0,
     true},
    {"ogm_raw_rgb24.ogm", 1, 0, 0, "", 80, 60, 80, 60, 25, Path::kRaw, kColorRgb24 | kColorBottomUp, 0, 0, 0,
     0, 600, 0, false},
    {"ogm_raw_rgb24_topdown.ogm", 1, 0, 0, "", 80, -60, 80, -60, 25, Path::kRaw, kColorRgb24, 0, 0, 0, 0, 600,
     0, false},
    // ogmmerge names 24 bits for the 32-bit stream too; its packets tell the depth.
    {"ogm_raw_rgb32.ogm", 1, 0, 0, "", 80, 60, 80, 60, 25, Path::kRaw, kColorRgb32 | kColorBottomUp, 0, 0, 0,
     0, 600, 0, false},
    {"ogm_xvid_ac3.ogm", 1, 1, 0, "XVID", 160, 120, 160, 120, 25, Path::kCodec, kColorYuv420, 0x2000, 48000,
     2, 2, 2000, 1984, true},
    {"ogm_xvid_lowercase_fourcc.ogm", 1, 0, 0, "xvid", 160, 120, 160, 120, 25, Path::kVfw,
     kColorRgb24 | kColorBottomUp, 0, 0, 0, 0, 2000, 0, true},
    {"ogm_xvid_mp3_srt.ogm", 1, 1, 1, "XVID", 160, 120, 160, 120, 25, Path::kCodec, kColorYuv420, 0x55, 44100,
     1, 16, 2000, 2037, true},
    {"ogm_xvid_mp3_vorbis_two_srt.ogm", 1, 2, 2, "XVID", 160, 120, 160, 120, 25, Path::kCodec, kColorYuv420,
     0x55, 44100, 1, 16, 2000, 2037, true},
    {"ogm_xvid_pcm.ogm", 1, 1, 0, "XVID", 160, 120, 160, 120, 25, Path::kCodec, kColorYuv420, 1, 22050, 1, 16,
     2000, 1999, true},
    {"theora_444.ogg", 1, 0, 0, "THEO", 160, 120, 4, 3, 25, Path::kCodec, kColorYuv420, 0, 0, 0, 0, 2000, 0,
     true},
    {"theora_vorbis.ogg", 1, 1, 0, "THEO", 160, 120, 4, 3, 25, Path::kCodec, kColorYuv420, 0x674F, 44100, 1,
     16, 2000, 2000, true},
    {"theora_vorbis_ntsc.ogg", 1, 1, 0, "THEO", 160, 120, 4, 3, 30000.0 / 1001, Path::kCodec, kColorYuv420,
     0x674F, 48000, 2, 16, 2002, 2000, true},
    {"vorbis_5_1.ogg", 0, 1, 0, nullptr, 0, 0, 0, 0, 0, Path::kNone, 0, 0x674F, 44100, 6, 16, 0, 2000, true},
    // ffprobe sees only the first link of the chain; each link is an audio track here.
    {"vorbis_chained.ogg", 0, 2, 0, nullptr, 0, 0, 0, 0, 0, Path::kNone, 0, 0x674F, 44100, 1, 16, 0, 1000,
     false},
    {"vorbis_only.ogg", 0, 1, 0, nullptr, 0, 0, 0, 0, 0, Path::kNone, 0, 0x674F, 44100, 2, 16, 0, 2000, true},
};

DWORD FourCCOf(const char* s) {
    return std::strlen(s) == 4 ? MakeFourCC(s[0], s[1], s[2], s[3]) : 0;
}

LONG CodecState(IOGMFile3* c) {
    LONG state = -1;
    COGMFile3TestPeer::VideoCodec(c)->get_State(&state);
    return state;
}

class OpenFixtureTest : public ::testing::TestWithParam<FixtureCase> {
  protected:
    void SetUp() override {
        component = NewLinkedComponent();
        ASSERT_TRUE(component);
        ASSERT_EQ(Open(component.Get(), Fixture(GetParam().file)), S_OK) << TakeErrorDescription();
    }
    ComPtr<IOGMFile3> component;
};

TEST_P(OpenFixtureTest, PublishesTracksFormatsAndDurations) {
    const FixtureCase& c = GetParam();
    IOGMFile3* o = component.Get();
    LONG status = -1, videoTracks = -1, audioTracks = -1, dataTracks = -1, audioNumber = -1, dataNumber = -1;
    double videoDuration = -1, audioDuration = -1;
    o->get_Status(&status);
    o->get_videoTracksCount(&videoTracks);
    o->get_audioTracksCount(&audioTracks);
    o->get_dataTracksCount(&dataTracks);
    o->get_audioTrackNumber(&audioNumber);
    o->get_dataTrackNumber(&dataNumber);
    o->get_videoDuration(&videoDuration);
    o->get_audioDuration(&audioDuration);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(videoTracks, c.videoTracks);
    EXPECT_EQ(audioTracks, c.audioTracks);
    EXPECT_EQ(dataTracks, c.dataTracks);
    EXPECT_EQ(audioNumber, 0);
    EXPECT_EQ(dataNumber, 0);
    EXPECT_EQ(videoDuration, c.videoDuration);
    EXPECT_EQ(audioDuration, c.audioDuration);
    EXPECT_EQ(COGMFile3TestPeer::TextTrackActive(o), c.dataTracks > 0 ? VARIANT_TRUE : VARIANT_FALSE);

    const OgmMediaInfo& info = COGMFile3TestPeer::MediaInfo(o);
    if (c.videoTracks) {
        const VideoFormatValues v = ReadVideoFormat(COGMFile3TestPeer::VideoFormat(o));
        EXPECT_EQ(v.fourcc, FourCCOf(c.fourcc));
        EXPECT_EQ(v.width, c.width);
        EXPECT_EQ(v.height, c.height);
        EXPECT_EQ(v.aspectX, c.aspectX);
        EXPECT_EQ(v.aspectY, c.aspectY);
        EXPECT_NEAR(v.frameRate, c.frameRate, 1e-4);
        EXPECT_EQ(v.color, c.color);
        EXPECT_EQ(v.codecId, kCodecNone);
        EXPECT_GT(v.bitRate, 0);
        EXPECT_EQ(static_cast<ULONG>(v.bitRate), info.GetVideoBitrate());

        const BITMAPINFOHEADER& in = COGMFile3TestPeer::InputHeader(o);
        EXPECT_EQ(in.biSize, 40u);
        EXPECT_EQ(in.biWidth, c.width);
        EXPECT_EQ(in.biHeight, c.height);
        EXPECT_EQ(in.biPlanes, 1);
        EXPECT_EQ(in.biBitCount, info.GetBitCount());
        EXPECT_EQ(in.biCompression, FourCCOf(c.fourcc));
        EXPECT_EQ(in.biSizeImage, static_cast<DWORD>(info.GetBufferSize()));
    }
    if (c.audioTracks) {
        const AudioFormatValues a = ReadAudioFormat(COGMFile3TestPeer::AudioFormat(o));
        EXPECT_EQ(a.tag, c.audioTag);
        EXPECT_EQ(a.sampleRate, c.audioRate);
        EXPECT_EQ(a.channels, c.audioChannels);
        EXPECT_EQ(a.bits, c.audioBits);
        EXPECT_EQ(static_cast<ULONG>(a.bitRate), info.GetAudioBitrate(0));
        EXPECT_EQ(a.optionA, 1);
        EXPECT_EQ(a.optionB, 3);
        EXPECT_EQ(COGMFile3TestPeer::AudioChannels(o), c.audioChannels);
        EXPECT_EQ(COGMFile3TestPeer::AudioSampleRate(o), static_cast<DWORD>(c.audioRate));
        EXPECT_EQ(COGMFile3TestPeer::AudioBitsPerSample(o), c.audioBits);
        // Track 0 is the reader's current track, with its wave format block.
        const std::vector<BYTE>& wave = COGMFile3TestPeer::Reader(o)->WaveFormat();
        ASSERT_GE(wave.size(), 18u);
        EXPECT_EQ(wave[0] | (wave[1] << 8), c.audioTag);
        EXPECT_EQ(COGMFile3TestPeer::Reader(o)->CurrentAudioTrack(), 0u);
    }
}

TEST_P(OpenFixtureTest, PreparesTheDecodingPathOfItsFourCC) {
    const FixtureCase& c = GetParam();
    IOGMFile3* o = component.Get();
    EXPECT_EQ(COGMFile3TestPeer::RawVideo(o), c.path == Path::kRaw);
    EXPECT_EQ(CodecState(o), c.path == Path::kCodec ? kCodecRunning : kCodecStopped);
    EXPECT_EQ(COGMFile3TestPeer::Decompressor(o) != nullptr, c.path == Path::kVfw);
    if (c.path == Path::kVfw) {
        const BITMAPINFOHEADER& in = COGMFile3TestPeer::InputHeader(o);
        const BITMAPINFOHEADER& out = COGMFile3TestPeer::OutputHeader(o);
        ASSERT_NE(COGMFile3TestPeer::DecompressorBuffer(o), nullptr);
        EXPECT_EQ(COGMFile3TestPeer::DecompressorBufferSize(o), in.biSizeImage);
        EXPECT_EQ(out.biCompression, BI_RGB);
        EXPECT_EQ(out.biBitCount, 24);
        EXPECT_EQ(out.biWidth, in.biWidth);
        EXPECT_EQ(out.biHeight, in.biHeight);
    } else {
        EXPECT_EQ(COGMFile3TestPeer::DecompressorBuffer(o), nullptr);
    }
    if (c.path == Path::kCodec) {
        // Opening scans; it decodes nothing: the codec has been given no packet.
        ComPtr<IKrellMediaData> picture;
        EXPECT_EQ(COGMFile3TestPeer::VideoCodec(o)->GetOutput(picture.ReleaseAndGetAddressOf()), S_FALSE);
        EXPECT_FALSE(picture);
    }
    if (FourCCOf(c.fourcc ? c.fourcc : "") == MakeFourCC("THEO")) {
        // The published format is the Theora format object carrying the stream's three headers.
        ComPtr<IKrellVideoCodecFormat> theora =
            ComPtr<IKrellVideoFormat>(COGMFile3TestPeer::VideoFormat(o)).As<IKrellVideoCodecFormat>();
        ASSERT_TRUE(theora);
        SAFEARRAY* extra = nullptr;
        ASSERT_EQ(theora->get_ExtraData(&extra), S_OK);
        ASSERT_NE(extra, nullptr);
        const COgm* reader = COGMFile3TestPeer::Reader(o);
        std::vector<BYTE> expected;
        for (int i = 0; i < 3; ++i) {
            const std::vector<BYTE>& h = reader->TheoraHeader(i);
            ASSERT_FALSE(h.empty());
            expected.push_back(static_cast<BYTE>(h.size() >> 8));
            expected.push_back(static_cast<BYTE>(h.size()));
            expected.insert(expected.end(), h.begin(), h.end());
        }
        void* data = nullptr;
        ASSERT_EQ(SafeArrayAccessData(extra, &data), S_OK);
        EXPECT_EQ(std::vector<BYTE>(static_cast<BYTE*>(data), static_cast<BYTE*>(data) + expected.size()),
                  expected);
        LONG upper = -1;
        SafeArrayGetUBound(extra, 1, &upper);
        EXPECT_EQ(upper + 1, static_cast<LONG>(expected.size()));
        SafeArrayUnaccessData(extra);
        SafeArrayDestroy(extra);
    }
}

// Numbers of ffprobe's "a/b" form.
double Ratio(const std::string& s) {
    const std::size_t slash = s.find_first_of("/:");
    if (slash == std::string::npos) return std::atof(s.c_str());
    const double b = std::atof(s.c_str() + slash + 1);
    return b != 0 ? std::atof(s.substr(0, slash).c_str()) / b : 0.0;
}

// The fixtures that ffprobe reads correctly (tests/fixtures/README.md names the others).
std::vector<FixtureCase> ProbedFixtures() {
    std::vector<FixtureCase> probed;
    for (const FixtureCase& c : kFixtures)
        if (c.probe) probed.push_back(c);
    return probed;
}

class OpenProbedFixtureTest : public OpenFixtureTest {};

TEST_P(OpenProbedFixtureTest, AgreesWithFfprobe) {
    const FixtureCase& c = GetParam();
    const std::vector<ProbeStream> streams = ProbeStreams(Fixture(c.file));
    ASSERT_FALSE(streams.empty()) << "ffprobe gave no streams";
    IOGMFile3* o = component.Get();

    const ProbeStream* video = nullptr;
    const ProbeStream* audio = nullptr;
    LONG videos = 0, audios = 0, subtitles = 0;
    for (const ProbeStream& s : streams) {
        const std::string& type = s.at("codec_type");
        if (type == "video") {
            if (!video) video = &s;
            ++videos;
        } else if (type == "audio") {
            if (!audio) audio = &s;
            ++audios;
        } else if (type == "subtitle") {
            ++subtitles;
        }
    }
    LONG count = -1;
    o->get_videoTracksCount(&count);
    EXPECT_EQ(count, videos);
    o->get_audioTracksCount(&count);
    EXPECT_EQ(count, audios);
    o->get_dataTracksCount(&count);
    EXPECT_EQ(count, subtitles);

    // Published durations are whole milliseconds: ffprobe's value cut to the millisecond, within one for
    // rounding in its six decimals.
    if (video) {
        const VideoFormatValues v = ReadVideoFormat(COGMFile3TestPeer::VideoFormat(o));
        EXPECT_EQ(std::to_string(v.width), video->at("width"));
        EXPECT_EQ(std::to_string(v.height), video->at("height"));
        const std::string tag = video->at("codec_tag_string");
        if (tag.find('[') == std::string::npos) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(&v.fourcc), 4), tag);
        }
        // ffprobe's average rate where it measured one (its guessed base rate of the H.264 file is halved).
        double rate = Ratio(video->at("avg_frame_rate"));
        if (rate == 0) rate = Ratio(video->at("r_frame_rate"));
        EXPECT_NEAR(v.frameRate, rate, 1e-3);
        const double dar = Ratio(video->at("display_aspect_ratio"));
        if (dar > 0) {
            EXPECT_NEAR(static_cast<double>(v.aspectX) / v.aspectY, dar, 1e-6);
        }
        // ffprobe's "duration" of an OGM video stream is the start of its last frame (the last granule, which
        // numbers that frame from 0); the track lasts one frame longer. Of a Theora stream it is the end.
        double expected = std::floor(std::atof(video->at("duration").c_str()) * 1000);
        if (video->at("codec_name") != "theora") expected += 1000.0 / rate;
        double duration = 0;
        o->get_videoDuration(&duration);
        EXPECT_NEAR(duration, expected, 1.0);
    }
    if (audio) {
        const AudioFormatValues a = ReadAudioFormat(COGMFile3TestPeer::AudioFormat(o));
        EXPECT_EQ(std::to_string(a.sampleRate), audio->at("sample_rate"));
        EXPECT_EQ(std::to_string(a.channels), audio->at("channels"));
        double duration = 0;
        o->get_audioDuration(&duration);
        EXPECT_NEAR(duration, std::floor(std::atof(audio->at("duration").c_str()) * 1000), 1.0);
    }
}

std::string CaseName(const ::testing::TestParamInfo<FixtureCase>& info) {
    return TestNameOf(info.param.file);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, OpenFixtureTest, ::testing::ValuesIn(kFixtures), CaseName);
INSTANTIATE_TEST_SUITE_P(Fixtures, OpenProbedFixtureTest, ::testing::ValuesIn(ProbedFixtures()), CaseName);

// The lower-case FOURCC is not one the codec object is told by number: the decompressor takes it and decodes
// the first picture as ffmpeg does.
TEST(OpenVfwFixture, LowerCaseXvidDecodesThroughTheDecompressor) {
    const std::string path = Fixture("ogm_xvid_lowercase_fourcc.ogm");
    ComPtr<IOGMFile3> component = NewLinkedComponent();
    ASSERT_EQ(Open(component.Get(), path), S_OK) << TakeErrorDescription();
    IOGMFile3* o = component.Get();
    HIC decompressor = COGMFile3TestPeer::Decompressor(o);
    ASSERT_NE(decompressor, nullptr);

    // The first packet, read by a reader of our own.
    OgmMediaInfo info;
    COgm reader(info);
    ASSERT_TRUE(reader.Open(path));
    ASSERT_TRUE(reader.Parse(nullptr));
    const BYTE* packet = nullptr;
    bool key = false, got = false;
    const std::uint32_t size = reader.ReadVideoPacket(&packet, &key, &got);
    ASSERT_TRUE(got);
    ASSERT_TRUE(key);
    ASSERT_GT(size, 0u);
    ASSERT_LE(size, COGMFile3TestPeer::DecompressorBufferSize(o));

    BYTE* buffer = COGMFile3TestPeer::DecompressorBuffer(o);
    std::memcpy(buffer, packet, size);
    BITMAPINFOHEADER in = COGMFile3TestPeer::InputHeader(o);
    in.biSizeImage = size;
    BITMAPINFOHEADER out = COGMFile3TestPeer::OutputHeader(o);
    std::vector<BYTE> picture(out.biSizeImage);
    ASSERT_EQ(ICDecompress(decompressor, 0, &in, buffer, &out, picture.data()), static_cast<DWORD>(ICERR_OK));

    const std::vector<unsigned char> expected = FfmpegFirstPictureBgr(path);
    const std::size_t row = static_cast<std::size_t>(out.biWidth) * 3;
    const auto rows = static_cast<std::size_t>(out.biHeight);
    ASSERT_EQ(expected.size(), row * rows) << "ffmpeg's decode";
    ASSERT_EQ(picture.size(), row * rows);  // 160 * 3 is a multiple of 4: no row padding
    // Bottom-up: the last row in memory is the top of the picture. Both sides convert with libswscale; allow
    // for rounding in the colour conversion.
    long worst = 0;
    for (std::size_t y = 0; y < rows; ++y)
        for (std::size_t x = 0; x < row; ++x)
            worst = std::max(
                worst, std::labs(long{picture[(rows - 1 - y) * row + x]} - long{expected[y * row + x]}));
    EXPECT_LE(worst, 2);
}

}  // namespace
