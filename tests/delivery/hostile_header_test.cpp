// Stream headers whose values no recording uses (hostile or damaged files): a video stream is refused with
// "Video format unsupported.", an audio stream is passed over, and nothing is sized by the numbers. Also the
// names that are no regular file, which fail at once instead of blocking, and an audio request far beyond
// what the track holds, which allocates only what the track delivers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>

#include "tests/delivery/delivery_test_support.h"
#include "tests/ogg_reader/synthetic_ogg.h"

namespace {

constexpr HRESULT kVideoFormatUnsupported = static_cast<HRESULT>(0x80040305);
constexpr HRESULT kFileAccessError = static_cast<HRESULT>(0x80040303);

// A file of one stream with the header `header`, a comment and a few data pages.
std::string OneStreamFile(const Bytes& header, const char* name) {
    SyntheticOgg o;
    o.Page(1, header, 0);
    if (header[0] == 0x80) {
        o.Page(1, TheoraHeader(0x81, 20), 0);
        o.Page(1, TheoraHeader(0x82, 40), 0);
    } else {
        o.Page(1, OgmComment(), 0);
    }
    for (int i = 1; i <= 3; ++i) o.Page(1, OgmData(true, 200), 10 * i, i == 3);
    return o.Write(name);
}

// A Theora identification header of a 160x120 picture with its bytes at `offset` replaced.
Bytes TheoraWith(std::size_t offset, std::initializer_list<std::uint8_t> bytes) {
    Bytes header = TheoraIdHeader(TheoraId{160, 120});
    std::copy(bytes.begin(), bytes.end(), header.begin() + static_cast<std::ptrdiff_t>(offset));
    return header;
}

TEST(HostileHeader, OutOfRangeVideoIsUnsupported) {
    const std::int32_t big = std::numeric_limits<std::int32_t>::max();
    struct Case {
        const char* what;
        Bytes header;
    } cases[] = {
        {"OGM width -1", OgmHeader("video", "XVID", 400000, 1, 24, -1, 240)},
        {"OGM width 2^31-1", OgmHeader("video", "XVID", 400000, 1, 24, big, 240)},
        {"OGM height -2^31",
         OgmHeader("video", "XVID", 400000, 1, 24, 320, std::numeric_limits<std::int32_t>::min())},
        {"OGM 8192x8192", OgmHeader("video", "XVID", 400000, 1, 24, 8192, 8192)},
        {"OGM time unit 0 (no rate)", OgmHeader("video", "XVID", 0, 1, 24, 320, 240)},
        {"OGM width 0", OgmHeader("video", "XVID", 400000, 1, 24, 0, 240)},
        {"Theora 25/0 frames a second", TheoraIdHeader(TheoraId{160, 120, 25, 0})},
        {"OGM time unit 1 (10^7 frames a second)", OgmHeader("video", "XVID", 1, 1, 24, 320, 240)},
        {"OGM negative time unit", OgmHeader("video", "XVID", -400000, 1, 24, 320, 240)},
        {"OGM time unit INT64_MAX",
         OgmHeader("video", "XVID", std::numeric_limits<std::int64_t>::max(), 1, 24, 320, 240)},
        {"OGM rate 2^62 units per frame",
         OgmHeader("video", "XVID", 400000, std::int64_t{1} << 62, 24, 320, 240)},
        {"Theora 16384 wide", TheoraIdHeader(TheoraId{16384, 240})},
        {"Theora 1000000 high", TheoraIdHeader(TheoraId{320, 1000000})},
        {"Theora 2^32-1 frames a second", TheoraIdHeader(TheoraId{320, 240, 0xFFFFFFFF, 1})},
        {"Theora one frame in 2^32-1 s", TheoraIdHeader(TheoraId{320, 240, 1, 0xFFFFFFFF})},
        // The decoders allocate by the coded frame, whatever the picture inside it.
        {"Theora coded height 45124 macroblocks", TheoraWith(12, {0xB0, 0x44})},
        // Alpha versions before the released 3.2 format stall the threaded decoder.
        {"Theora version 0.0.0", TheoraWith(7, {0, 0, 0})},
        {"Theora version 3.1.0", TheoraWith(7, {3, 1, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComPtr<IOGMFile3> component = NewLinkedComponent();
        EXPECT_EQ(component->OpenFile(BStr(OneStreamFile(c.header, "hostile_video.ogm")).Get()),
                  kVideoFormatUnsupported);
        EXPECT_EQ(TakeErrorDescription(), "Video format unsupported.");
        LONG status = -1;
        EXPECT_EQ(component->get_Status(&status), S_OK);
        EXPECT_EQ(status, 0);
    }
}

// The largest values still in range, and pictures stored top down, open as before.
TEST(HostileHeader, VideoAtTheEdgesOfTheRangesOpens) {
    const Bytes headers[] = {
        OgmHeader("video", "XVID", 400000, 1, 24, 160, -120),
        OgmHeader("video", "XVID", 10000, 1, 24, 160, 120),  // 1000 frames a second
        OgmHeader("video", "XVID", 400000, 1, 24, 4096, 2304),
    };
    for (const Bytes& header : headers) {
        ComPtr<IOGMFile3> component = NewLinkedComponent();
        EXPECT_EQ(component->OpenFile(BStr(OneStreamFile(header, "edge_video.ogm")).Get()), S_OK);
        LONG videoTracks = 0;
        EXPECT_EQ(component->get_videoTracksCount(&videoTracks), S_OK);
        EXPECT_EQ(videoTracks, 1);
    }
}

// An audio stream out of range is skipped like one of an unknown kind; the file opens without it.
TEST(HostileHeader, OutOfRangeAudioIsSkipped) {
    struct Case {
        const char* what;
        Bytes header;
        LONG tracks;
    } cases[] = {
        {"OGM 32767 channels", OgmHeader("audio", "0001", 10000000, 44100, 16, 32767, 0), 0},
        {"OGM -1 channels", OgmHeader("audio", "0001", 10000000, 44100, 16, 0xFFFF, 0), 0},
        {"OGM 2^31-1 per second", OgmHeader("audio", "0001", 10000000, 0x7FFFFFFF, 16, 2, 0), 0},
        {"OGM 1 per second", OgmHeader("audio", "0001", 10000000, 1, 16, 2, 0), 0},
        {"OGM -16 bits", OgmHeader("audio", "0001", 10000000, 44100, -16, 2, 0), 0},
        {"OGM 255 channels at 768 kHz", OgmHeader("audio", "0001", 10000000, 768000, 16, 255, 0), 1},
        {"OGM no rate, no channels", OgmHeader("audio", "0001", 0, 0, 16, 0, 0), 0},
        {"OGM mono, no rate", OgmHeader("audio", "0001", 10000000, 0, 16, 1, 0), 0},
        {"Vorbis 2^31-1 per second", VorbisIdHeader(2, 0x7FFFFFFF), 0},
        {"Vorbis 200 per second", VorbisIdHeader(2, 200), 0},
        {"Vorbis stereo 44.1 kHz", VorbisIdHeader(2, 44100), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComPtr<IOGMFile3> component = NewLinkedComponent();
        ASSERT_EQ(component->OpenFile(BStr(OneStreamFile(c.header, "hostile_audio.ogm")).Get()), S_OK);
        LONG tracks = -1;
        EXPECT_EQ(component->get_audioTracksCount(&tracks), S_OK);
        EXPECT_EQ(tracks, c.tracks);
        // Reading a long stretch costs no more than the track holds and ends cleanly.
        IUnknown* audio = nullptr;
        EXPECT_EQ(component->ReadAudio(60000.0, &audio), S_OK);
        if (audio) audio->Release();
    }
}

// A FIFO without a writer and a device would block or never end: both are refused at once.
TEST(HostileHeader, NamesThatAreNoRegularFileGiveFileAccessError) {
    const std::string fifo = TempDir() + "/no_writer.fifo";
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        ComPtr<IOGMFile3> component = NewLinkedComponent();
        EXPECT_EQ(component->OpenFile(BStr(path).Get()), kFileAccessError);
        EXPECT_EQ(TakeErrorDescription(), "File access error.");
    }
    ::unlink(fifo.c_str());
}

// A request of 2^31/4 sample frames on a track of 600 frames: the buffer holds the 600 frames (it once was
// allocated at the size of the request, 2 GB).
TEST(HostileHeader, AudioRequestBeyondTheTrackAllocatesWhatItDelivers) {
    SyntheticOgg o;
    o.Page(1, OgmHeader("audio", "0001", 10000000, 8000, 16, 2, 0), 0);
    o.Page(1, OgmComment(), 0);
    for (int i = 1; i <= 3; ++i) o.Page(1, OgmData(true, 800), 200 * i, i == 3);
    ComPtr<IOGMFile3> component = NewLinkedComponent();
    ASSERT_EQ(component->put_CompressedAudio(VARIANT_TRUE), S_OK);
    ASSERT_EQ(component->OpenFile(BStr(o.Write("short_pcm.ogm")).Get()), S_OK);
    IUnknown* audio = nullptr;
    ASSERT_EQ(component->ReadAudioSamples(std::numeric_limits<LONG>::max() / 4 - 64, &audio), S_OK);
    ASSERT_NE(audio, nullptr);
    const AudioInfo info = DescribeAudio(audio);
    ComPtr<IKrellMediaData> data = QueryAs<IKrellMediaData>(audio);
    audio->Release();
    ASSERT_TRUE(data);
    LONG bufferSize = 0;
    ASSERT_EQ(data->get_BufferSize(&bufferSize), S_OK);
    EXPECT_EQ(info.header.size(), 18u);
    EXPECT_EQ(info.samples.size(), 600u * 4);
    EXPECT_LT(bufferSize, 1 << 20);
    const double duration = info.duration;
    EXPECT_DOUBLE_EQ(duration, 75.0);
}

}  // namespace
