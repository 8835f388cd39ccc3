// Streams an open file has that are not read: listed through IKrellOGMFileExtension, while the rest of the
// file opens; and a main stream with the serial number 0xFFFFFFFF.
#include <fstream>
#include <iterator>

#include "../ogg_reader/synthetic_ogg.h"
#include "component/ogm_file_extension.h"
#include "opening_test_support.h"

namespace {

constexpr HRESULT kInvalidArgument = MakeHResult(0x80040308);

struct Skipped {
    ULONG serial;
    std::string codec;
    bool operator==(const Skipped&) const = default;
};

ComPtr<IKrellOGMFileExtension> Extension(IOGMFile3* component) {
    ComPtr<IKrellOGMFileExtension> extension;
    EXPECT_EQ(component->QueryInterface(IKrellOGMFileExtension::iid, extension.ReleaseAndGetVoidAddressOf()),
              S_OK);
    return extension;
}

std::vector<Skipped> SkippedStreams(IOGMFile3* component) {
    std::vector<Skipped> streams;
    ComPtr<IKrellOGMFileExtension> extension = Extension(component);
    if (!extension) return streams;
    LONG count = -1;
    EXPECT_EQ(extension->get_skippedStreamsCount(&count), S_OK);
    for (LONG i = 0; i < count; ++i) {
        Skipped s{0, ""};
        BSTR codec = nullptr;
        EXPECT_EQ(extension->GetSkippedStream(i, &s.serial, &codec), S_OK);
        s.codec = Utf8FromBstr(codec);
        SysFreeString(codec);
        streams.push_back(s);
    }
    return streams;
}

Bytes ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

LONG Count(IOGMFile3* o, HRESULT (IOGMFile3::*getter)(LONG*)) {
    LONG value = -12345;
    (o->*getter)(&value);
    return value;
}

TEST(OpenSkippedStreams, SkeletonIsListedWhileVideoAndAudioOpen) {
    const struct {
        const char* file;
        std::vector<Skipped> skipped;
        int audio;  // audio tracks beside them
    } cases[] = {
        {"theora_vorbis_opus.ogg", {}, 2},
        {"theora_vorbis_opus_skeleton.ogg", {{0x534B454C, "Skeleton"}}, 2},
        {"theora_vorbis.ogg", {}, 1},
        // GStreamer begins its Skeleton stream after the others; oggz-chop before them.
        {"gst_theora_vorbis_skeleton.ogg", {{0x534B454C, "Skeleton"}}, 1},
        {"gst_theora_vorbis.ogg", {}, 1},
        {"theora_vorbis_oggz_chop.ogg", {{0x534B454C, "Skeleton"}}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ComPtr<IOGMFile3> component = NewComponent();
        IOGMFile3* o = component.Get();
        ASSERT_EQ(Open(o, Fixture(c.file)), S_OK) << TakeErrorDescription();
        EXPECT_EQ(Count(o, &IOGMFile3::get_videoTracksCount), 1);
        EXPECT_EQ(Count(o, &IOGMFile3::get_audioTracksCount), c.audio);
        EXPECT_EQ(SkippedStreams(o), c.skipped);
        o->CloseFile();
        EXPECT_TRUE(SkippedStreams(o).empty());  // nothing is open
    }
}

TEST(OpenSkippedStreams, TheExtensionRefusesBadArguments) {
    ComPtr<IOGMFile3> component = NewComponent();
    IOGMFile3* o = component.Get();
    ComPtr<IKrellOGMFileExtension> extension = Extension(o);
    ASSERT_TRUE(extension);
    // The extension and IOGMFile3 are the same object.
    ComPtr<IOGMFile3> back;
    ASSERT_EQ(extension->QueryInterface(IOGMFile3::iid, back.ReleaseAndGetVoidAddressOf()), S_OK);
    EXPECT_EQ(back.Get(), o);

    ULONG serial = 0;
    BSTR codec = nullptr;
    EXPECT_EQ(extension->GetSkippedStream(0, &serial, &codec), kInvalidArgument);  // nothing open
    ASSERT_EQ(Open(o, Fixture("theora_vorbis_oggz_chop.ogg")), S_OK) << TakeErrorDescription();
    EXPECT_EQ(extension->get_skippedStreamsCount(nullptr), kInvalidArgument);
    EXPECT_EQ(TakeErrorDescription(), "Invalid argument.");
    for (LONG index : {-1, 1}) {
        EXPECT_EQ(extension->GetSkippedStream(index, &serial, &codec), kInvalidArgument) << index;
        EXPECT_EQ(codec, nullptr);
    }
    EXPECT_EQ(extension->GetSkippedStream(0, nullptr, &codec), kInvalidArgument);
    EXPECT_EQ(extension->GetSkippedStream(0, &serial, nullptr), kInvalidArgument);
    EXPECT_EQ(extension->GetSkippedStream(0, &serial, &codec), S_OK);
    EXPECT_EQ(serial, 0x534B454Cu);
    SysFreeString(codec);
}

// A bad Vorbis header beside good video: the video opens, the Vorbis stream is listed as skipped. The video
// has the serial 0xFFFFFFFF, which is also -1 as a signed number.
TEST(OpenSkippedStreams, ABadVorbisHeaderBesideVideoWithSerialFFFFFFFF) {
    SyntheticOgg ogg;
    ogg.Page(-1, OgmHeader("video", "XVID", 400000, 1, 24, 64, 48, 64 * 48 * 3), 0);
    ogg.Page(5, VorbisIdHeader(0, 44100), 0);  // no channels: libvorbis refuses it
    ogg.Page(-1, OgmComment(), 0);
    for (int frame = 0; frame < 10; ++frame) ogg.Page(-1, OgmData(true, 50), frame);
    ogg.Page(5, Bytes(20, 0x00), 44100);
    ComPtr<IOGMFile3> component = NewComponent();
    IOGMFile3* o = component.Get();
    ASSERT_EQ(Open(o, ogg.Write("bad_vorbis_serial_ffffffff.ogm")), S_OK) << TakeErrorDescription();
    EXPECT_EQ(Count(o, &IOGMFile3::get_videoTracksCount), 1);
    EXPECT_EQ(Count(o, &IOGMFile3::get_audioTracksCount), 0);
    double duration = 0.0;
    o->get_videoDuration(&duration);
    EXPECT_EQ(duration, 400.0);
    EXPECT_EQ(SkippedStreams(o), (std::vector<Skipped>{{5, "Vorbis"}}));
}

TEST(OpenSkippedStreams, AVorbisOnlyFileWithSerialFFFFFFFFOpens) {
    SyntheticOgg ogg;
    ogg.Page(-1, VorbisIdHeader(2, 44100), 0);
    ogg.Page(-1, Bytes(20, 0x00), 18081);
    ComPtr<IOGMFile3> component = NewComponent();
    IOGMFile3* o = component.Get();
    ASSERT_EQ(Open(o, ogg.Write("vorbis_serial_ffffffff.ogg")), S_OK) << TakeErrorDescription();
    EXPECT_EQ(Count(o, &IOGMFile3::get_videoTracksCount), 0);
    EXPECT_EQ(Count(o, &IOGMFile3::get_audioTracksCount), 1);
    double duration = 0.0;
    o->get_audioDuration(&duration);
    EXPECT_EQ(duration, 410.0);  // 18081 samples at 44.1 kHz, exactly
}

}  // namespace

// A download cut short at its start loses the beginning-of-stream page of its first stream, and with it the
// identification header that a Theora stream cannot be decoded or timed without. The stream is listed as
// skipped under its serial (named by the comment or setup header its first page begins with, when it does),
// and the rest of the file opens as it does whole.
TEST(OpenSkippedStreams, AStreamWithoutItsFirstPageIsListed) {
    const Bytes whole = ReadFileBytes(Fixture("theora_vorbis.ogg"));
    // Every Theora page (serial 0) up to its first data page dropped: a cut after the headers.
    Bytes afterHeaders;
    bool data = false;
    for (std::size_t at = 0; at + 27 <= whole.size();) {
        const std::size_t header = 27 + whole[at + 26];
        std::size_t body = 0;
        for (std::size_t i = 0; i < whole[at + 26]; ++i) body += whole[at + 27 + i];
        const bool theora =
            whole[at + 14] == 0 && whole[at + 15] == 0 && whole[at + 16] == 0 && whole[at + 17] == 0;
        data = data || (theora && (whole[at + header] & 0x80) == 0);
        if (!theora || data)
            afterHeaders.insert(afterHeaders.end(), whole.begin() + static_cast<std::ptrdiff_t>(at),
                                whole.begin() + static_cast<std::ptrdiff_t>(at + header + body));
        at += header + body;
    }
    SyntheticOgg cut;
    cut.bytes = afterHeaders;
    const struct {
        std::string file;
        std::vector<Skipped> skipped;
    } cases[] = {
        {Fixture("theora_vorbis_headless.ogg"), {{0, "Theora"}}},
        {cut.Write("theora_vorbis_cut_after_headers.ogg"), {{0, "unknown"}}},
    };
    ComPtr<IOGMFile3> reference = NewComponent();
    ASSERT_EQ(Open(reference.Get(), Fixture("theora_vorbis.ogg")), S_OK) << TakeErrorDescription();
    double wholeAudio = 0.0;
    reference->get_audioDuration(&wholeAudio);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ComPtr<IOGMFile3> component = NewComponent();
        IOGMFile3* o = component.Get();
        ASSERT_EQ(Open(o, c.file), S_OK) << TakeErrorDescription();
        EXPECT_EQ(Count(o, &IOGMFile3::get_videoTracksCount), 0);
        EXPECT_EQ(Count(o, &IOGMFile3::get_audioTracksCount), 1);
        double audio = 0.0;
        o->get_audioDuration(&audio);
        EXPECT_EQ(audio, wholeAudio);
        EXPECT_EQ(SkippedStreams(o), c.skipped);
    }
}
