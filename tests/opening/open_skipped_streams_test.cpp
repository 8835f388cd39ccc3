// Streams an open file has that are not read: listed through IKrellOGMFileExtension, while the rest of the
// file opens; and a main stream with the serial number 0xFFFFFFFF.
#include <fstream>
#include <iterator>

#include "../ogg_reader/synthetic_ogg.h"
#include "component/ogm_file_extension.h"
#include "opening_test_support.h"

namespace {

constexpr HRESULT kInvalidArgument = MakeHResult(0x80040308);

constexpr const char* kNotRead = "a kind of stream that is not read";

struct Skipped {
    ULONG serial;
    std::string codec;
    std::string reason;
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
        Skipped s{0, "", ""};
        BSTR codec = nullptr, reason = nullptr;
        EXPECT_EQ(extension->GetSkippedStream(i, &s.serial, &codec), S_OK);
        EXPECT_EQ(extension->GetSkippedStreamReason(i, &reason), S_OK);
        s.codec = Utf8FromBstr(codec);
        s.reason = Utf8FromBstr(reason);
        SysFreeString(codec);
        SysFreeString(reason);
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
        {"theora_vorbis_opus_skeleton.ogg", {{0x534B454C, "Skeleton", kNotRead}}, 2},
        {"theora_vorbis.ogg", {}, 1},
        // GStreamer begins its Skeleton stream after the others; oggz-chop before them.
        {"gst_theora_vorbis_skeleton.ogg", {{0x534B454C, "Skeleton", kNotRead}}, 1},
        {"gst_theora_vorbis.ogg", {}, 1},
        {"theora_vorbis_oggz_chop.ogg", {{0x534B454C, "Skeleton", kNotRead}}, 1},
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
    BSTR codec = nullptr, reason = nullptr;
    EXPECT_EQ(extension->GetSkippedStream(0, &serial, &codec), kInvalidArgument);  // nothing open
    EXPECT_EQ(extension->GetSkippedStreamReason(0, &reason), kInvalidArgument);
    ASSERT_EQ(Open(o, Fixture("theora_vorbis_oggz_chop.ogg")), S_OK) << TakeErrorDescription();
    EXPECT_EQ(extension->get_skippedStreamsCount(nullptr), kInvalidArgument);
    EXPECT_EQ(TakeErrorDescription(), "Invalid argument.");
    for (LONG index : {-1, 1}) {
        EXPECT_EQ(extension->GetSkippedStream(index, &serial, &codec), kInvalidArgument) << index;
        EXPECT_EQ(codec, nullptr);
        EXPECT_EQ(extension->GetSkippedStreamReason(index, &reason), kInvalidArgument) << index;
        EXPECT_EQ(reason, nullptr);
    }
    EXPECT_EQ(extension->GetSkippedStreamReason(0, nullptr), kInvalidArgument);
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
    EXPECT_EQ(SkippedStreams(o), (std::vector<Skipped>{{5, "Vorbis", "audio header names no channels"}}));
}

// An identification header no decoder can use (no frame rate, no picture, no channels, no sample rate) makes
// only its own stream unreadable: it is listed with the reason, and the file's other streams open as they
// would without it. Where nothing else is left to read, a file of such a video fails as one whose video no
// decoder takes (HostileHeader.OutOfRangeVideoIsUnsupported).
TEST(OpenSkippedStreams, AnUnusableHeaderSkipsOnlyItsStream) {
    const struct {
        const char* what;
        Bytes header;
        Skipped skipped;
    } cases[] = {
        {"OGM video, time unit 0",
         OgmHeader("video", "XVID", 0, 1, 24, 64, 48),
         {1, "OGM video", "video header names no frame rate"}},
        {"OGM video, height 0",
         OgmHeader("video", "XVID", 400000, 1, 24, 64, 0),
         {1, "OGM video", "video header names no picture size"}},
        {"Theora 0/1 frames a second",
         TheoraIdHeader(TheoraId{64, 48, 0, 1}),
         {1, "Theora", "video header names no frame rate"}},
        {"Theora 0x48", TheoraIdHeader(TheoraId{0, 48}), {1, "Theora", "video header names no picture size"}},
        {"OGM PCM, 0 channels",
         OgmHeader("audio", "0001", 10000000, 44100, 16, 0, 0),
         {1, "OGM audio", "audio header names no channels"}},
        {"OGM PCM, time unit 0",
         OgmHeader("audio", "0001", 0, 44100, 16, 2, 0),
         {1, "OGM audio", "audio header names no sample rate"}},
        {"Vorbis at 0 Hz", VorbisIdHeader(2, 0), {1, "Vorbis", "audio header names no sample rate"}},
    };
    for (const auto& c : cases) {
        // With a usable video stream after the unusable one, and without: then a file of audio alone.
        for (const bool video : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (video ? ", then video" : ", no other video"));
            SyntheticOgg ogg;
            ogg.Page(1, c.header, 0);
            if (video) ogg.Page(2, OgmHeader("video", "XVID", 400000, 1, 24, 64, 48, 64 * 48 * 3), 0);
            ogg.Page(3, OgmHeader("audio", "0001", 10000000, 44100, 16, 1, 0), 0);
            if (video) ogg.Page(2, OgmComment(), 0);
            ogg.Page(3, OgmComment(), 0);
            for (int frame = 0; frame < 10; ++frame) {
                ogg.Page(1, OgmData(true, 50), frame);
                if (video) ogg.Page(2, OgmData(true, 50), frame);
                ogg.Page(3, OgmData(true, 1764), 882 * (frame + 1));
            }
            ComPtr<IOGMFile3> component = NewComponent();
            IOGMFile3* o = component.Get();
            ASSERT_EQ(Open(o, ogg.Write("unusable_header.ogm")), S_OK) << TakeErrorDescription();
            // The first usable video stream is the main video; the unusable one is no second video.
            EXPECT_EQ(Count(o, &IOGMFile3::get_videoTracksCount), video ? 1 : 0);
            EXPECT_EQ(Count(o, &IOGMFile3::get_audioTracksCount), 1);
            double duration = 0.0;
            o->get_videoDuration(&duration);
            EXPECT_EQ(duration, video ? 400.0 : 0.0);
            o->get_audioDuration(&duration);
            EXPECT_EQ(duration, 200.0);
            EXPECT_EQ(SkippedStreams(o), std::vector<Skipped>{c.skipped});
        }
    }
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
        {Fixture("theora_vorbis_headless.ogg"), {{0, "Theora", "its first page is not in the file"}}},
        {cut.Write("theora_vorbis_cut_after_headers.ogg"),
         {{0, "unknown", "its first page is not in the file"}}},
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
