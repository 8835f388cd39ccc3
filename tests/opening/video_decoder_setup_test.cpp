// The decoding path chosen for a video stream by its FOURCC and bit depth: raw pictures copied, the FOURCCs
// the video codec is told by number, and everything else through the installed decompressors; and how the
// choice fails.
#include "media_objects/codec_ids.h"
#include "media_objects/color_space.h"
#include "opening_test_support.h"
#include "video_codec_spy.h"

namespace {

enum class Path { kRaw, kCodec, kVfw };

struct DecoderCase {
    const char* fourcc;  // "" for BI_RGB
    std::int16_t bits;
    Path path;
    ULONG color;    // of the published format
    LONG codecId;   // given to the codec (codec path)
    bool mustOpen;  // the decoder opens without codec-private data (HuffYUV and WMV3 need theirs)
};

std::ostream& operator<<(std::ostream& os, const DecoderCase& c) {
    return os << (*c.fourcc ? c.fourcc : "BI_RGB") << "_" << c.bits;
}

const DecoderCase kCases[] = {
    // A positive height: DIB rows, bottom row first.
    {"", 16, Path::kRaw, kColorRgb16 | kColorBottomUp, 0, true},
    {"", 24, Path::kRaw, kColorRgb24 | kColorBottomUp, 0, true},
    {"", 32, Path::kRaw, kColorRgb32 | kColorBottomUp, 0, true},
    {"", 8, Path::kRaw, kColorYuv420, 0, true},  // no colour code for 8 bits: it stays as set before
    {"IYUV", 24, Path::kRaw, kColorYuv420, 0, true},
    {"XVID", 24, Path::kCodec, kColorYuv420, kCodecMpeg4, true},
    {"DIVX", 24, Path::kCodec, kColorYuv420, kCodecMpeg4, true},
    {"3IVX", 24, Path::kCodec, kColorYuv420, kCodecMpeg4, true},
    {"3IV2", 24, Path::kCodec, kColorYuv420, kCodecMpeg4, true},
    {"MP4V", 24, Path::kCodec, kColorYuv420, kCodecMpeg4, true},
    {"MPG1", 24, Path::kCodec, kColorYuv420, kCodecMpeg1or2, true},
    {"MPG2", 24, Path::kCodec, kColorYuv420, kCodecMpeg1or2, true},
    {"H263", 24, Path::kCodec, kColorYuv420, kCodecH263, true},
    {"H264", 24, Path::kCodec, kColorYuv420, kCodecH264, true},
    {"X264", 24, Path::kCodec, kColorYuv420, kCodecH264, true},
    {"SVQ1", 24, Path::kCodec, kColorYuv420, kCodecSvq1, true},
    {"SVQ3", 24, Path::kCodec, kColorYuv420, kCodecSvq3, true},
    {"DVSD", 24, Path::kCodec, kColorYuv420, kCodecDv, true},
    {"dvsd", 24, Path::kCodec, kColorYuv420, kCodecDv, true},
    {"MJPG", 24, Path::kCodec, kColorYuv420, kCodecMjpeg, true},
    {"DX50", 24, Path::kCodec, kColorYuv420, kCodecDx50, true},
    {"MPG4", 24, Path::kCodec, kColorYuv420, kCodecMsMpeg4v1, true},
    {"MP42", 24, Path::kCodec, kColorYuv420, kCodecMsMpeg4v2, true},
    {"DIV3", 24, Path::kCodec, kColorYuv420, kCodecMsMpeg4v3, true},
    {"MP43", 24, Path::kCodec, kColorYuv420, kCodecMsMpeg4v3, true},
    {"CVID", 24, Path::kCodec, kColorYuv420, kCodecCinepak, true},
    {"cvid", 24, Path::kCodec, kColorYuv420, kCodecCinepak, true},
    {"IV32", 24, Path::kCodec, kColorYuv420, kCodecIndeo3, true},
    {"I263", 24, Path::kCodec, kColorYuv420, kCodecH263i, true},
    {"FLV1", 24, Path::kCodec, kColorYuv420, kCodecFlv1, true},
    {"HFYU", 24, Path::kCodec, kColorYuv420, kCodecHuffyuv, false},
    {"CYUV", 24, Path::kCodec, kColorYuv420, kCodecCyuv, true},
    {"cyuv", 24, Path::kCodec, kColorYuv420, kCodecCyuv, true},
    {"H261", 24, Path::kCodec, kColorYuv420, kCodecH261, true},
    {"ASV1", 24, Path::kCodec, kColorYuv420, kCodecAsv1, true},
    {"ASV2", 24, Path::kCodec, kColorYuv420, kCodecAsv2, true},
    {"Q1.1", 24, Path::kCodec, kColorYuv420, kCodecQpeg, true},
    {"VP6F", 24, Path::kCodec, kColorYuv420, kCodecVp6f, true},
    {"VP60", 24, Path::kCodec, kColorYuv420, kCodecVp6, true},
    {"VP61", 24, Path::kCodec, kColorYuv420, kCodecVp6, true},
    {"WMV3", 24, Path::kCodec, kColorYuv420, kCodecWmv3, false},
    // Case matters for the codec table; the decompressor compares FOURCCs case-insensitively.
    {"xvid", 24, Path::kVfw, kColorRgb24 | kColorBottomUp, 0, true},
    {"divx", 24, Path::kVfw, kColorRgb24 | kColorBottomUp, 0, true},
    {"h264", 24, Path::kVfw, kColorRgb24 | kColorBottomUp, 0, true},
    {"FMP4", 24, Path::kVfw, kColorRgb24 | kColorBottomUp, 0, true},
    {"FMP4", 12, Path::kVfw, kColorRgb24 | kColorBottomUp, 0, true},  // the output still has 24 bits
};

class DecoderPathTest : public ::testing::TestWithParam<DecoderCase> {
  protected:
    void SetUp() override {
        component = NewLinkedComponent();
        ASSERT_TRUE(component);
        ResetVideoCodecSpy();
    }
    ComPtr<IOGMFile3> component;
};

std::string FileNameFor(const DecoderCase& c) {
    std::string name = *c.fourcc ? c.fourcc : "rgb";
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    // Upper and lower case must not meet in one file name on a case-insensitive file system either.
    for (const char* p = c.fourcc; *p; ++p) name += std::islower(static_cast<unsigned char>(*p)) ? 'l' : 'u';
    return "path_" + name + "_" + std::to_string(c.bits) + ".ogm";
}

TEST_P(DecoderPathTest, FollowsTheFourCC) {
    const DecoderCase& c = GetParam();
    SyntheticFile file;
    file.videoStream.fourcc = c.fourcc;
    file.videoStream.bits = c.bits;
    const std::string path = WriteSyntheticOgm(FileNameFor(c), file);
    IOGMFile3* o = component.Get();

    const HRESULT hr = Open(o, path);
    const VideoCodecSpyRecord& spy = VideoCodecSpy();
    if (c.path == Path::kCodec) {
        // The codec is told the identifier whether or not this build can decode it.
        EXPECT_EQ(spy.inputFormats, 1);
        EXPECT_EQ(spy.codecId, c.codecId);
        if (hr != S_OK) {
            EXPECT_FALSE(c.mustOpen) << "the codec refused " << c.fourcc;
            EXPECT_EQ(hr, MakeHResult(0x80040305));
            EXPECT_EQ(TakeErrorDescription(), "Video format unsupported.");
            EXPECT_EQ(COGMFile3TestPeer::Status(o), 0);
            EXPECT_EQ(COGMFile3TestPeer::Reader(o), nullptr);
            return;
        }
        LONG state = -1;
        COGMFile3TestPeer::VideoCodec(o)->get_State(&state);
        EXPECT_EQ(state, kCodecRunning);
    } else {
        ASSERT_EQ(hr, S_OK) << TakeErrorDescription();
        // Neither raw pictures nor the decompressor involve the codec.
        EXPECT_EQ(spy.inputFormats, 0);
    }
    EXPECT_EQ(COGMFile3TestPeer::Status(o), 1);
    EXPECT_EQ(COGMFile3TestPeer::RawVideo(o), c.path == Path::kRaw);
    EXPECT_EQ(COGMFile3TestPeer::Decompressor(o) != nullptr, c.path == Path::kVfw);
    const VideoFormatValues v = ReadVideoFormat(COGMFile3TestPeer::VideoFormat(o));
    EXPECT_EQ(v.color, c.color);
    EXPECT_EQ(v.codecId, kCodecNone);
    if (c.path == Path::kVfw) {
        EXPECT_EQ(COGMFile3TestPeer::DecompressorBufferSize(o),
                  static_cast<std::size_t>(file.videoStream.bufferSize));
        const BITMAPINFOHEADER& out = COGMFile3TestPeer::OutputHeader(o);
        EXPECT_EQ(out.biCompression, BI_RGB);
        EXPECT_EQ(out.biBitCount, 24);
        EXPECT_EQ(out.biWidth, file.videoStream.width);
        EXPECT_EQ(out.biHeight, file.videoStream.height);
    }

    // Closing takes the path down again.
    EXPECT_EQ(o->CloseFile(), S_OK);
    EXPECT_EQ(COGMFile3TestPeer::Decompressor(o), nullptr);
    EXPECT_EQ(COGMFile3TestPeer::DecompressorBuffer(o), nullptr);
    LONG state = -1;
    COGMFile3TestPeer::VideoCodec(o)->get_State(&state);
    EXPECT_EQ(state, kCodecStopped);
}

INSTANTIATE_TEST_SUITE_P(FourCCs, DecoderPathTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DecoderCase>& info) {
                             std::string name = FileNameFor(info.param);
                             name = name.substr(5, name.size() - 9);
                             return name;
                         });

struct FailureCase {
    const char* name;
    const char* fourcc;
    std::int32_t bufferSize;
    HRESULT hr;
    const char* message;
};

// No decompressor knows "ZZZZ"; a decompressor stream whose frames may take 0 bytes has no input buffer.
const FailureCase kFailures[] = {
    {"unknown_fourcc", "ZZZZ", 64 * 48 * 3, MakeHResult(0x80040305), "Video format unsupported."},
    {"vfw_buffer_size_0", "FMP4", 0, MakeHResult(0x80040302), "Memory error."},
};

class DecoderFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(DecoderFailureTest, FailsTheOpenAndLeavesItClosed) {
    const FailureCase& c = GetParam();
    SyntheticFile file;
    file.videoStream.fourcc = c.fourcc;
    file.videoStream.bufferSize = c.bufferSize;
    file.audio.push_back({});
    file.textTracks = 1;
    const std::string path = WriteSyntheticOgm(std::string(c.name) + ".ogm", file);
    ComPtr<IOGMFile3> component = NewLinkedComponent();
    IOGMFile3* o = component.Get();
    ResetVideoCodecSpy();

    EXPECT_EQ(Open(o, path), c.hr);
    EXPECT_EQ(TakeErrorDescription(), c.message);
    LONG status = -1, dataTracks = -1, videoTracks = -1;
    o->get_Status(&status);
    o->get_dataTracksCount(&dataTracks);
    o->get_videoTracksCount(&videoTracks);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(dataTracks, 0);
    EXPECT_EQ(videoTracks, 0);
    EXPECT_EQ(COGMFile3TestPeer::Reader(o), nullptr);
    EXPECT_EQ(COGMFile3TestPeer::Decompressor(o), nullptr);  // closed again when the buffer failed
    EXPECT_EQ(COGMFile3TestPeer::DecompressorBuffer(o), nullptr);
    EXPECT_EQ(VideoCodecSpy().inputFormats, 0);
    // What the audio setup wrote before the video failed stays.
    LONG audioTracks = -1;
    o->get_audioTracksCount(&audioTracks);
    EXPECT_EQ(audioTracks, 1);

    // The object is usable: a sound file opens after the failure.
    EXPECT_EQ(Open(o, Fixture("ogm_xvid_mp3_srt.ogm")), S_OK) << TakeErrorDescription();
}

INSTANTIATE_TEST_SUITE_P(Failures, DecoderFailureTest, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST(DecoderSetup, StopsACodecLeftRunningBeforeGivingItTheNewFormat) {
    ComPtr<IOGMFile3> component = NewLinkedComponent();
    IOGMFile3* o = component.Get();
    // Set the codec decoding while the object is closed, as a host-driven codec could be.
    IKrellVideoCodec* codec = COGMFile3TestPeer::VideoCodec(o);
    IKrellVideoFormat* format = COGMFile3TestPeer::VideoFormat(o);
    format->put_CodecId(kCodecMpeg4);
    format->put_FourCC(MakeFourCC("XVID"));
    format->put_Width(64);
    format->put_Height(48);
    format->put_FrameRate(25);
    ASSERT_EQ(codec->put_InputFormat(format), S_OK);
    ASSERT_EQ(codec->BeginDecoding(), S_OK);
    ResetVideoCodecSpy();

    SyntheticFile file;
    file.videoStream.fourcc = "H264";
    ASSERT_EQ(Open(o, WriteSyntheticOgm("left_running.ogm", file)), S_OK) << TakeErrorDescription();
    EXPECT_EQ(VideoCodecSpy().endDecodingCalls, 1);
    EXPECT_EQ(VideoCodecSpy().inputFormats, 1);
    EXPECT_FALSE(VideoCodecSpy().runningAtInputFormat);
    EXPECT_EQ(VideoCodecSpy().codecId, kCodecH264);
}

TEST(DecoderSetup, TheoraGivesTheCodecItsHeadersWithTheTheoraFormat) {
    ComPtr<IOGMFile3> component = NewLinkedComponent();
    ResetVideoCodecSpy();
    ASSERT_EQ(Open(component.Get(), Fixture("theora_vorbis.ogg")), S_OK) << TakeErrorDescription();
    EXPECT_EQ(VideoCodecSpy().codecId, kCodecTheora);
    EXPECT_EQ(VideoCodecSpy().fourcc, MakeFourCC("THEO"));
    EXPECT_TRUE(VideoCodecSpy().extraData);
}

// An OGM stream that calls itself THEO has no Theora headers: the codec gets the format without codec data
// and decides; the published format object is not replaced.
TEST(DecoderSetup, TheoraWithoutHeadersKeepsTheFormatObject) {
    ComPtr<IOGMFile3> component = NewLinkedComponent();
    IOGMFile3* o = component.Get();
    IKrellVideoFormat* before = COGMFile3TestPeer::VideoFormat(o);
    ResetVideoCodecSpy();
    SyntheticFile file;
    file.videoStream.fourcc = "THEO";
    const HRESULT hr = Open(o, WriteSyntheticOgm("theo_without_headers.ogm", file));
    EXPECT_TRUE(hr == S_OK || hr == MakeHResult(0x80040305)) << std::hex << hr;
    EXPECT_EQ(VideoCodecSpy().codecId, kCodecTheora);
    EXPECT_FALSE(VideoCodecSpy().extraData);
    EXPECT_EQ(COGMFile3TestPeer::VideoFormat(o), before);
}

// The Theora format object stays the published format after a Theora file; the next file must not carry that
// file's headers to its decoder.
TEST(DecoderSetup, AFileAfterTheoraIsNotGivenTheoraHeaders) {
    ComPtr<IOGMFile3> component = NewLinkedComponent();
    IOGMFile3* o = component.Get();
    ASSERT_EQ(Open(o, Fixture("theora_vorbis.ogg")), S_OK) << TakeErrorDescription();
    ResetVideoCodecSpy();
    ASSERT_EQ(Open(o, Fixture("ogm_xvid_pcm.ogm")), S_OK) << TakeErrorDescription();
    EXPECT_EQ(VideoCodecSpy().codecId, kCodecMpeg4);
    EXPECT_FALSE(VideoCodecSpy().extraData);
    ComPtr<IKrellVideoCodecFormat> codecFormat =
        ComPtr<IKrellVideoFormat>(COGMFile3TestPeer::VideoFormat(o)).As<IKrellVideoCodecFormat>();
    ASSERT_TRUE(codecFormat);
    SAFEARRAY* extra = reinterpret_cast<SAFEARRAY*>(1);
    EXPECT_EQ(codecFormat->get_ExtraData(&extra), S_OK);
    EXPECT_EQ(extra, nullptr);
}

}  // namespace
