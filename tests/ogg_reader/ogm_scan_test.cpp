// The open-time scan on synthetic files: opening, page offsets, progress, stream recognition, timing,
// indexes, bit rates and track selection.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include "ogg_codecs/ogg_codec.h"
#include "ogg_codecs/ogm_stream_header.h"
#include "ogg_codecs/stream_bounds.h"
#include "ogg_reader/ogm.h"
#include "ogg_reader/ogm_media_info.h"
#include "ogg_reader/ogm_stream_reader.h"
#include "ogg_reader/parse_progress_sink.h"
#include "platform/safearray.h"
#include "platform/win_media_types.h"
#include "tests/ogg_reader/synthetic_ogg.h"

namespace {

constexpr std::int64_t kFrame25 = 400000;  // one frame at 25 per second, in 100 ns

class RecordingSink : public ParseProgressSink {
  public:
    struct Event {
        LONG percent;
        SHORT preset;
    };
    HRESULT FireProcessVideoFile(LONG id, LONG percent, SHORT* cancel) override {
        EXPECT_EQ(id, 1);
        events.push_back({percent, *cancel});
        if (static_cast<int>(events.size()) == cancelAt) *cancel = cancelValue;
        return S_OK;
    }
    std::vector<Event> events;
    int cancelAt = -1;
    SHORT cancelValue = -1;
};

struct Scan {
    explicit Scan(const std::string& path, ParseProgressSink* sink = nullptr) : ogm(info) {
        opened = ogm.Open(path);
        parsed = opened && ogm.Parse(sink);
    }
    OgmMediaInfo info;
    COgm ogm;
    bool opened = false;
    bool parsed = false;

    const std::vector<OgmPageIndexEntry>& Pages(int serial) const { return ogm.PageIndex().at(serial); }
    const std::vector<OgmPacketIndexEntry>& Packets(int serial) const { return ogm.PacketIndex().at(serial); }
};

// OGM video at 25 frames per second: header page and comment page.
void OgmVideoHeaders(SyntheticOgg& o, int serial, std::int64_t timeUnit = kFrame25,
                     const char* fourcc = "XVID") {
    o.Page(serial, OgmHeader("video", fourcc, timeUnit, 1, 24, 320, 240, 115200), 0);
    o.Page(serial, OgmComment(), 0);
}
// `count` frames from `first` on, `perPage` to a page; the page granule is the last frame on it.
void OgmVideoFrames(SyntheticOgg& o, int serial, int first, int count, int perPage, std::size_t size = 100) {
    for (int f = first; f < first + count; ++f) {
        o.Packet(serial, OgmData((f - first) % 12 == 0, size), f);
        if ((f - first + 1) % perPage == 0 || f == first + count - 1) o.Flush(serial);
    }
}
void OgmAudioHeaders(SyntheticOgg& o, int serial, const char* tag = "0001", std::int64_t rate = 44100,
                     std::int16_t channels = 2, std::int16_t bits = 16) {
    o.Page(serial, OgmHeader("audio", tag, 10000000, rate, bits, static_cast<std::uint16_t>(channels), 0), 0);
    o.Page(serial, OgmComment(), 0);
}

TEST(OgmOpen, AcceptsOnlyFilesStartingWithACapturePattern) {
    struct Case {
        const char* name;
        std::string content;
        bool opens;
    } cases[] = {
        {"ogg_s", std::string("OggS\0\0\0\0", 8), true},
        {"ogg_x", "OggX1234", false},
        {"short", "Ogg", false},
        {"empty", "", false},
        {"riff", "RIFF....WAVE", false},
    };
    for (const Case& c : cases) {
        SyntheticOgg o;
        o.bytes.assign(c.content.begin(), c.content.end());
        OgmMediaInfo info;
        COgm ogm(info);
        EXPECT_EQ(ogm.Open(o.Write(c.name)), c.opens) << c.name;
        EXPECT_EQ(ogm.File() != nullptr, c.opens) << c.name;
        if (c.opens) {
            EXPECT_EQ(ftello(ogm.File()), 0);
        }
    }
    OgmMediaInfo info;
    COgm ogm(info);
    EXPECT_FALSE(ogm.Open(TempDir() + "/does-not-exist.ogg"));
    EXPECT_EQ(ogm.File(), nullptr);
}

TEST(OgmReadPage, OffsetsAreTruePageOffsetsWithSkippedBytesCounted) {
    SyntheticOgg o;
    OgmVideoHeaders(o, 1);
    OgmVideoFrames(o, 1, 0, 4, 1);
    o.Garbage(77);
    OgmVideoFrames(o, 1, 4, 4, 1);
    const std::string path = o.Write("offsets.ogm");

    OgmMediaInfo info;
    COgm ogm(info);
    ASSERT_TRUE(ogm.Open(path));
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    ogg_page page;
    std::vector<std::int64_t> starts;
    long r;
    while ((r = ogm.ReadPage(&sync, &page)) > 0) {
        starts.push_back(ogm.PageStart());
        EXPECT_EQ(ogm.PagePosition(), ogm.PageStart() + r);
    }
    ogg_sync_clear(&sync);
    EXPECT_EQ(r, 0);
    ASSERT_EQ(starts.size(), o.pageOffsets.size());
    for (std::size_t i = 0; i < starts.size(); ++i) EXPECT_EQ(starts[i], o.pageOffsets[i]) << i;
    EXPECT_EQ(ogm.PagePosition(), static_cast<std::int64_t>(o.bytes.size()));

    // The scan goes on behind the garbage: all eight frames are indexed.
    Scan scan(path);
    ASSERT_TRUE(scan.parsed);
    EXPECT_EQ(scan.Packets(1).size(), 2u + 8u);
}

// Many small pages, so that the percentage moves in many steps.
std::string ManyPagesFile(const char* name) {
    SyntheticOgg o;
    OgmVideoHeaders(o, 1);
    OgmVideoFrames(o, 1, 0, 3000, 1, 300);
    return o.Write(name);
}

TEST(OgmProgress, FiresOnlyWhenThePercentageChanges) {
    RecordingSink sink;
    Scan scan(ManyPagesFile("progress.ogm"), &sink);
    ASSERT_TRUE(scan.parsed);
    ASSERT_GE(sink.events.size(), 3u);
    EXPECT_EQ(sink.events[0].percent, 0);
    EXPECT_EQ(sink.events[0].preset, 2);
    EXPECT_LE(sink.events.size(), 101u);
    for (std::size_t i = 1; i < sink.events.size(); ++i) {
        EXPECT_EQ(sink.events[i].preset, 0);
        EXPECT_GT(sink.events[i].percent, sink.events[i - 1].percent);
    }
    // The fraction is the offset times the reciprocal of the size, which may fall just short of 1.
    EXPECT_GE(sink.events.back().percent, 99);
}

TEST(OgmProgress, ACancelWordOtherThanZeroStopsTheScan) {
    for (SHORT value : {SHORT{-1}, SHORT{1}}) {
        RecordingSink sink;
        sink.cancelAt = 2;
        sink.cancelValue = value;
        Scan scan(ManyPagesFile("cancel.ogm"), &sink);
        EXPECT_TRUE(scan.opened);
        EXPECT_FALSE(scan.parsed);
        EXPECT_EQ(sink.events.size(), 2u);
        EXPECT_TRUE(scan.ogm.Readers().empty());
    }
    // The answer to the first event is not consulted.
    RecordingSink sink;
    sink.cancelAt = 1;
    Scan scan(ManyPagesFile("cancel_first.ogm"), &sink);
    EXPECT_TRUE(scan.parsed);
}

TEST(OgmProgress, FilesBeyondTwoGibibytesOpenAndReportTheirTrueProgress) {
    // A sparse file: an audio stream's headers, 2.25 GiB of zeros, one more page of the stream.
    SyntheticOgg head;
    OgmAudioHeaders(head, 7);
    const std::string path = head.Write("large.ogm");
    SyntheticOgg tail;
    OgmAudioHeaders(tail, 7);
    tail.bytes.clear();
    tail.pageOffsets.clear();
    tail.Page(7, OgmData(true, 1000), 441000);
    constexpr off_t kHole = off_t{9} << 28;  // 2.25 GiB
    {
        std::FILE* f = std::fopen(path.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(ftruncate(fileno(f), kHole), 0);
        ASSERT_EQ(fseeko(f, 0, SEEK_END), 0);
        std::fwrite(tail.bytes.data(), 1, tail.bytes.size(), f);
        std::fclose(f);
    }
    RecordingSink sink;
    Scan scan(path, &sink);
    std::remove(path.c_str());
    ASSERT_TRUE(scan.parsed);
    ASSERT_EQ(sink.events.size(), 2u);
    EXPECT_EQ(sink.events[1].percent, 100);
    EXPECT_EQ(scan.info.GetAudioDuration(0), 100000000u);
    // The skipped zeros are counted in the page offsets.
    EXPECT_EQ(scan.Pages(7).back().filePosition, static_cast<std::int64_t>(kHole));
}

TEST(OgmRecognition, EachFirstPacketGivesItsKind) {
    struct Case {
        const char* name;
        std::vector<Bytes> firstPackets;  // one stream per packet, serials 1, 2, ...
        bool parses;
        int mainVideoSerial;  // -1: none
        std::uint32_t fourcc;
        std::uint32_t audio, text;
        std::uint32_t formatTag;  // of audio track 0
    };
    const std::uint32_t xvid = MakeFourCC("XVID"), theo = MakeFourCC("THEO");
    Bytes shortOgm = OgmHeader("video", "XVID", kFrame25, 1, 24, 320, 240);
    shortOgm.pop_back();
    Bytes shortTheora = TheoraIdHeader({});
    shortTheora.pop_back();
    Bytes shortVorbis = VorbisIdHeader(2, 44100);
    shortVorbis.pop_back();
    const Bytes video = OgmHeader("video", "XVID", kFrame25, 1, 24, 320, 240);
    const Bytes theora = TheoraIdHeader({});
    const Case cases[] = {
        {"vorbis", {VorbisIdHeader(2, 44100)}, true, -1, 0, 1, 0, 0x674F},
        {"ogm_audio_55", {OgmHeader("audio", "0055", 10000000, 44100, 0, 2, 0)}, true, -1, 0, 1, 0, 0x55},
        {"ogm_audio_2000", {OgmHeader("audio", "2000", 10000000, 48000, 0, 6, 0)}, true, -1, 0, 1, 0, 0x2000},
        {"ogm_audio_not_hex", {OgmHeader("audio", "mp3 ", 10000000, 48000, 0, 2, 0)}, true, -1, 0, 1, 0, 0},
        {"ogm_video", {video}, true, 1, xvid, 0, 0, 0},
        {"ogm_text", {OgmHeader("text", "", 10000, 1, 0, 0, 0)}, true, -1, 0, 0, 1, 0},
        {"ogm_one_byte_short", {shortOgm}, true, -1, 0, 0, 0, 0},
        {"theora", {theora}, true, 1, theo, 0, 0, 0},
        {"theora_one_byte_short", {shortTheora}, true, -1, 0, 0, 0, 0},
        {"skeleton", {SkeletonHead(), VorbisIdHeader(1, 8000)}, true, -1, 0, 1, 0, 0x674F},
        {"ogm_then_theora", {video, theora}, true, 1, xvid, 0, 0, 0},
        {"theora_then_ogm", {theora, video}, true, 1, theo, 0, 0, 0},
        {"second_ogm_video",
         {video, OgmHeader("video", "DIV3", kFrame25, 1, 24, 64, 48)},
         true,
         1,
         xvid,
         0,
         0,
         0},
        {"other_0x80", {Bytes{0x80, 'd', 'i', 'r', 'a', 'c', 'x', 0}}, true, -1, 0, 0, 0, 0},
        {"vorbis_one_byte_short", {shortVorbis}, true, -1, 0, 0, 0, 0},  // skipped, not a failed scan
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyntheticOgg o;
        for (std::size_t i = 0; i < c.firstPackets.size(); ++i)
            o.Page(static_cast<int>(i + 1), c.firstPackets[i], 0);
        Scan scan(o.Write(std::string(c.name) + ".ogg"));
        ASSERT_TRUE(scan.opened);
        EXPECT_EQ(scan.parsed, c.parses);
        if (!c.parses) continue;
        EXPECT_EQ(scan.ogm.VideoSerial(), c.mainVideoSerial);
        EXPECT_EQ(scan.ogm.HasVideo(), c.mainVideoSerial != -1);
        EXPECT_EQ(scan.info.GetFourCC(), c.fourcc);
        EXPECT_EQ(scan.ogm.GetAudioTrackCount(), c.audio);
        EXPECT_EQ(scan.ogm.GetTextTrackCount(), c.text);
        EXPECT_EQ(scan.info.GetAudioFormatTag(0), c.formatTag);
        // Only recognised streams are indexed and get a reader.
        EXPECT_EQ(scan.ogm.PacketIndex().size(), (c.mainVideoSerial != -1) + c.audio + c.text);
        EXPECT_EQ(scan.ogm.Readers().size(), scan.ogm.PacketIndex().size());
    }
}

TEST(OgmRecognition, StreamsWithoutAPlaceInTheCatalogueAreListedAsSkipped) {
    struct Stream {
        std::uint32_t serial;
        Bytes firstPacket;
    };
    struct Skipped {
        std::uint32_t serial;
        OggCodec codec;
        OgmSkipReason reason;
    };
    Bytes opusHead(19, 0);
    std::memcpy(opusHead.data(), "OpusHead", 8);
    opusHead[8] = 1;
    opusHead[9] = 1;
    Bytes surroundWithoutMapping = opusHead;  // three channels in family 0, which carries one or two
    surroundWithoutMapping[9] = 3;
    const Bytes theora = TheoraIdHeader({});
    Bytes shortTheora = theora;
    shortTheora.pop_back();
    const struct Case {
        const char* name;
        std::vector<Stream> streams;
        bool hasVideo;
        std::uint32_t audio;
        std::vector<Skipped> skipped;
    } cases[] = {
        {"theora_vorbis", {{1, theora}, {2, VorbisIdHeader(2, 44100)}}, true, 1, {}},
        // ffprobe lists both streams of such a file; the video opens without the audio.
        {"bad_vorbis_beside_theora",
         {{1, theora}, {2, VorbisIdHeader(0, 44100)}},
         true,
         0,
         {{2, OggCodec::Vorbis, OgmSkipReason::NoChannels}}},
        {"vorbis_without_rate",
         {{3, VorbisIdHeader(2, 0)}},
         false,
         0,
         {{3, OggCodec::Vorbis, OgmSkipReason::NoSampleRate}}},
        {"skeleton_opus_theora",
         {{0x534B454C, SkeletonHead()}, {1, theora}, {2, opusHead}},
         true,
         1,
         {{0x534B454C, OggCodec::Skeleton, OgmSkipReason::KindNotRead}}},
        {"opus_without_mapping",
         {{4, surroundWithoutMapping}},
         false,
         0,
         {{4, OggCodec::Opus, OgmSkipReason::HeaderRefused}}},
        {"second_video",
         {{1, theora}, {2, OgmHeader("video", "DIV3", kFrame25, 1, 24, 64, 48)}, {3, theora}},
         true,
         0,
         {{2, OggCodec::OgmVideo, OgmSkipReason::SecondVideo},
          {3, OggCodec::Theora, OgmSkipReason::SecondVideo}}},
        {"short_theora",
         {{5, shortTheora}},
         false,
         0,
         {{5, OggCodec::Theora, OgmSkipReason::HeaderCutShort}}},
        {"unknown",
         {{0xFFFFFFF0u, Bytes{'?', '?'}}},
         false,
         0,
         {{0xFFFFFFF0u, OggCodec::Unknown, OgmSkipReason::KindNotRead}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyntheticOgg o;
        for (const Stream& stream : c.streams) o.Page(static_cast<int>(stream.serial), stream.firstPacket, 0);
        // A data page for every stream: those skipped stay skipped for the rest of the scan.
        for (const Stream& stream : c.streams) o.Page(static_cast<int>(stream.serial), Bytes(20, 0x00), 1);
        Scan scan(o.Write(std::string(c.name) + ".ogg"));
        ASSERT_TRUE(scan.parsed);
        EXPECT_EQ(scan.ogm.HasVideo(), c.hasVideo);
        EXPECT_EQ(scan.ogm.GetAudioTrackCount(), c.audio);
        const std::vector<OgmSkippedStream>& skipped = scan.info.GetSkippedStreams();
        ASSERT_EQ(skipped.size(), c.skipped.size());
        for (std::size_t i = 0; i < skipped.size(); ++i) {
            EXPECT_EQ(skipped[i].serial, c.skipped[i].serial) << i;
            EXPECT_EQ(skipped[i].codec, c.skipped[i].codec) << i;
            EXPECT_EQ(skipped[i].reason, c.skipped[i].reason) << i;
            EXPECT_EQ(scan.ogm.PacketIndex().count(static_cast<std::int32_t>(skipped[i].serial)), 0u) << i;
        }
    }
    // The list is part of the catalogue: a fresh scan starts without it.
    OgmMediaInfo info;
    info.AddSkippedStream({7, OggCodec::Opus, OgmSkipReason::KindNotRead});
    info.Reset();
    EXPECT_TRUE(info.GetSkippedStreams().empty());
}

TEST(OgmRecognition, SerialFFFFFFFFIsAStreamLikeAnyOther) {
    // Theora video under serial 0xFFFFFFFF (-1 as a signed number) beside audio.
    {
        SyntheticOgg o;
        o.Page(-1, TheoraIdHeader({}), 0);
        o.Page(4, VorbisIdHeader(1, 8000), 0);
        for (std::int64_t frame = 1; frame <= 50; ++frame) o.Page(-1, Bytes(30, 0x00), frame << 6);
        o.Page(4, Bytes(20, 0x00), 16000);
        Scan scan(o.Write("theora_serial_ffffffff.ogv"));
        ASSERT_TRUE(scan.parsed);
        EXPECT_TRUE(scan.ogm.HasVideo());
        EXPECT_EQ(scan.ogm.VideoSerial(), -1);
        EXPECT_EQ(scan.info.GetDuration(), 50u * kFrame25);
        EXPECT_EQ(scan.info.GetAudioDuration(0), 20000000u);
        ASSERT_NE(scan.ogm.FindReader(-1), nullptr);
        EXPECT_EQ(scan.ogm.FindReader(-1)->FrameDuration(), kFrame25);
        const BYTE* data = nullptr;
        bool key = false, got = false;
        scan.ogm.ReadVideoPacket(&data, &key, &got);
        EXPECT_TRUE(got);
    }
    // A Vorbis-only file with that serial: its pages are audio pages, not those of a missing video stream.
    {
        SyntheticOgg o;
        o.Page(-1, VorbisIdHeader(2, 44100), 0);
        o.Page(-1, Bytes(20, 0x00), 441000);
        Scan scan(o.Write("vorbis_serial_ffffffff.ogg"));
        ASSERT_TRUE(scan.parsed);
        EXPECT_FALSE(scan.ogm.HasVideo());
        ASSERT_EQ(scan.ogm.GetAudioTrackCount(), 1u);
        EXPECT_EQ(scan.ogm.AudioSerials(), std::vector<std::int32_t>{-1});
        EXPECT_EQ(scan.info.GetAudioDuration(0), 100000000u);
        EXPECT_EQ(scan.info.GetDuration(), 0u);
        EXPECT_EQ(scan.Pages(-1).size(), 2u);
    }
    // A text track with that serial is read as well.
    {
        SyntheticOgg o;
        o.Page(-1, OgmHeader("text", "", 10000, 1, 0, 0, 0), 0);
        o.Page(-1, Bytes{0x08, 0x01, 'h', 'i'}, 500);
        Scan scan(o.Write("text_serial_ffffffff.ogm"));
        ASSERT_TRUE(scan.parsed);
        ASSERT_TRUE(scan.ogm.SelectTextTrack(0));
        const BYTE* data = nullptr;
        bool key = false, got = false;
        scan.ogm.ReadTextPacket(&data, &key, &got);  // the header packet is passed over
        EXPECT_TRUE(got);
    }
}

TEST(OgmRecognition, OgmHeaderFieldsFillTheCatalogue) {
    SyntheticOgg o;
    o.Page(1, OgmHeader("video", "DX50", 333667, 1, 24, 720, 480, 1036800), 0);
    o.Page(2, OgmHeader("audio", "0055", 10000000, 48000, 0, 2, 0), 0);
    o.Page(3, OgmHeader("audio", "0001", 10000000, 22050, 16, 1, 0), 0);
    Scan scan(o.Write("ogm_fields.ogm"));
    ASSERT_TRUE(scan.parsed);
    EXPECT_EQ(scan.info.GetWidth(), 720);
    EXPECT_EQ(scan.info.GetHeight(), 480);
    EXPECT_EQ(scan.info.GetBitCount(), 24);
    EXPECT_EQ(scan.info.GetBufferSize(), 1036800);
    EXPECT_FLOAT_EQ(scan.info.GetFrameRate(), static_cast<float>(1e7 / 333667));
    EXPECT_EQ(scan.ogm.FrameDuration(), 333667);
    EXPECT_EQ(scan.info.GetAspectX(), 0);
    EXPECT_EQ(scan.info.GetAudioSampleRate(0), 48000u);
    EXPECT_EQ(scan.info.GetAudioChannels(0), 2);
    EXPECT_EQ(scan.info.GetAudioBitsPerSample(0), 0);
    EXPECT_EQ(scan.info.GetAudioFormatTag(1), 1u);
    EXPECT_EQ(scan.info.GetAudioSampleRate(1), 22050u);
    EXPECT_EQ(scan.info.GetAudioBitsPerSample(1), 16);
    EXPECT_FALSE(scan.info.IsAudioVorbis(1));
    EXPECT_EQ(scan.ogm.AudioSerials(), (std::vector<std::int32_t>{2, 3}));
}

TEST(OgmTheora, IdentificationHeaderFields) {
    struct Case {
        TheoraId id;
        float frameRate;
        std::int64_t frameDuration;
        std::int32_t aspectX, aspectY;
        std::int32_t shift;
    } cases[] = {
        {{720, 576, 30000, 1001, 1, 1, 0x0C, 0xC0}, 29.97003f, 333666, 5, 4, 6},
        {{720, 576, 25, 1, 4, 3, 0x00, 0x00}, 25.0f, 400000, 5, 3, 0},
        {{720, 576, 25, 1, 0, 5, 0x00, 0xA0}, 25.0f, 400000, 5, 4, 5},
        {{320, 240, 25, 1, 0, 0, 0x0C, 0xC0}, 25.0f, 400000, 4, 3, 6},
        // Aspect products that wrap to 0: no aspect (and no division by a zero common divisor).
        {{512, 512, 25, 1, 0x800000, 0x800000, 0x0C, 0xC0}, 25.0f, 400000, 0, 0, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.id.width << "x" << c.id.height << " " << c.id.frn << "/" << c.id.frd);
        SyntheticOgg o;
        o.Page(5, TheoraIdHeader(c.id), 0);
        Scan scan(o.Write("theora_fields.ogv"));
        ASSERT_TRUE(scan.parsed);
        EXPECT_TRUE(scan.ogm.IsTheora());
        EXPECT_EQ(scan.info.GetWidth(), static_cast<std::int32_t>(c.id.width));
        EXPECT_EQ(scan.info.GetHeight(), static_cast<std::int32_t>(c.id.height));
        EXPECT_FLOAT_EQ(scan.info.GetFrameRate(), c.frameRate);
        EXPECT_EQ(scan.ogm.FrameDuration(), c.frameDuration);
        EXPECT_EQ(scan.info.GetAspectX(), c.aspectX);
        EXPECT_EQ(scan.info.GetAspectY(), c.aspectY);
        EXPECT_EQ(scan.ogm.GranuleShift(), c.shift);
        EXPECT_EQ(scan.info.GetBitCount(), 0);
    }
}

// Theora at 25 per second with its three headers, then one page per granule given.
std::string TheoraFile(const char* name, const std::vector<std::int64_t>& granules) {
    SyntheticOgg o;
    o.Page(9, TheoraIdHeader({}), 0);
    o.Packet(9, TheoraHeader(0x81, 40), 0);
    o.Packet(9, TheoraHeader(0x82, 300), 0);
    o.Flush(9);
    // Each frame is an intra frame (first byte 0x00) exactly when its granule says so (shift 6).
    for (std::int64_t g : granules) o.Page(9, Bytes(50, (g & 63) == 0 ? 0x00 : 0x40), g);
    return o.Write(name);
}

TEST(OgmTheora, EveryPacketOfAPageKeepsItsOwnKeyFlag) {
    // Two pages of three frames each: the granule of a page names only its last frame, so the frames before
    // it take their key flag from their own frame-type bit.
    SyntheticOgg o;
    o.Page(9, TheoraIdHeader({}), 0);
    o.Packet(9, TheoraHeader(0x81, 40), 0);
    o.Packet(9, TheoraHeader(0x82, 300), 0);
    o.Flush(9);
    const Bytes intra(50, 0x00), inter(50, 0x40);
    o.Packet(9, intra, -1);
    o.Packet(9, inter, -1);
    o.Packet(9, inter, (1 << 6) + 2);  // key frame 1, two frames after it: not a key page
    o.Flush(9);
    o.Packet(9, inter, -1);
    o.Packet(9, inter, -1);
    o.Packet(9, intra, 6 << 6);  // a key page whose first frames are not key frames
    o.Flush(9);
    Scan scan(o.Write("theora_frames_per_page.ogv"));
    ASSERT_TRUE(scan.parsed);
    std::vector<bool> flags;
    for (const auto& p : scan.Packets(9)) flags.push_back(p.keyFlag);
    EXPECT_EQ(flags, (std::vector<bool>{false, false, false, true, false, false, false, false, true}));
}

TEST(OgmTheora, GranulesSplitIntoKeyFrameAndOffset) {
    Scan scan(TheoraFile("theora_granules.ogv", {0x0C40, 0x0C43}));
    ASSERT_TRUE(scan.parsed);
    const auto& packets = scan.Packets(9);
    ASSERT_EQ(packets.size(), 5u);
    EXPECT_TRUE(packets[3].keyFlag);   // 0xC40: frame 49, a key frame
    EXPECT_FALSE(packets[4].keyFlag);  // 0xC43: frame 49 + 3
    const auto& pages = scan.Pages(9);
    ASSERT_EQ(pages.size(), 4u);
    EXPECT_EQ(pages[3].time, 49 * kFrame25);  // page times are the duration before the page
    EXPECT_EQ(scan.info.GetDuration(), static_cast<std::uint64_t>(52 * kFrame25));
    EXPECT_EQ(scan.ogm.StartOffset(), 0);

    // The three headers are kept and handed out as (16-bit big-endian size, bytes) entries.
    EXPECT_EQ(scan.ogm.TheoraHeader(0), TheoraIdHeader({}));
    EXPECT_EQ(scan.ogm.TheoraHeader(1), TheoraHeader(0x81, 40));
    EXPECT_EQ(scan.ogm.TheoraHeader(2), TheoraHeader(0x82, 300));
    std::uint32_t total = 0;
    SAFEARRAY* array = scan.ogm.GetTheoraHeaders(&total);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(total, 42u + 40u + 300u);
    ASSERT_EQ(array->rgsabound[0].cElements, total + 6);
    const auto* b = static_cast<const std::uint8_t*>(array->pvData);
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(b[1], 42);
    EXPECT_EQ(std::memcmp(b + 2, TheoraIdHeader({}).data(), 42), 0);
    EXPECT_EQ(b[44], 0);
    EXPECT_EQ(b[45], 40);
    EXPECT_EQ(b[86], 300 >> 8);
    EXPECT_EQ(b[87], 300 & 0xFF);
    EXPECT_EQ(b[88], 0x82);
    SafeArrayDestroy(array);
}

TEST(OgmTiming, RestartedGranulesContinueFromThePreviousDurationPlusOneStep) {
    SyntheticOgg o;
    OgmAudioHeaders(o, 3);
    for (std::int64_t g : {44100, 88200, 0, 44100}) o.Page(3, OgmData(true, 200), g);
    Scan scan(o.Write("restart.ogm"));
    ASSERT_TRUE(scan.parsed);
    const std::uint64_t step = static_cast<std::uint64_t>(1000.0 / 44100 * 10000);  // one sample
    EXPECT_EQ(scan.info.GetAudioDuration(0), 20000000u + step + 10000000u);
    const auto& pages = scan.Pages(3);
    ASSERT_EQ(pages.size(), 6u);
    EXPECT_EQ(pages[4].time, 20000000);  // the restart page starts where the first part ended
    EXPECT_EQ(pages[5].time, static_cast<std::int64_t>(20000000u + step));
}

TEST(OgmTiming, AccumulatorFollowsTimesAndCountsRestartsAndWildJumps) {
    constexpr std::uint64_t kSecond = 10000000;  // 100 ns
    constexpr std::uint64_t kStep = 400000;      // one frame at 25 per second
    const struct Case {
        const char* name;
        std::vector<std::uint64_t> times;
        std::uint64_t duration;
    } cases[] = {
        // Large ratios over short gaps are no jump (frame 1, then frame 12).
        {"start", {0, kStep, 12 * kStep, 60 * kSecond}, 60 * kSecond},
        // At 4 s to 400 s: more than five times and more than a minute on.
        {"jump_at_4s", {4 * kSecond, 400 * kSecond, 401 * kSecond}, 4 * kSecond + kStep + kSecond},
        {"jump_4s_to_70s", {4 * kSecond, 70 * kSecond, 71 * kSecond}, 4 * kSecond + kStep + kSecond},
        {"jump_at_70s", {70 * kSecond, 500 * kSecond, 501 * kSecond}, 70 * kSecond + kStep + kSecond},
        // More than five times but less than a minute on: a gap, not a jump.
        {"ratio_without_minute", {10 * kSecond, 55 * kSecond}, 55 * kSecond},
        // More than a minute on but within five times (integer division): no jump.
        {"minute_within_ratio", {300 * kSecond, 1500 * kSecond + 4}, 1500 * kSecond + 4},
        {"restart", {20 * kSecond, 0, kSecond}, 21 * kSecond + kStep},
    };
    for (const Case& c : cases) {
        OgmDurationAccumulator a;
        for (std::uint64_t t : c.times) a.Update(t, kStep, kSecond);
        EXPECT_EQ(a.duration, c.duration) << c.name;
    }
    // Without a rate (no step) a restart continues from exactly the previous duration.
    OgmDurationAccumulator z;
    z.Update(500, 0, 1000);
    z.Update(0, 0, 1000);
    z.Update(300, 0, 1000);
    EXPECT_EQ(z.duration, 800u);
}

// Durations of whole files whose times jump, restart, or end on exact boundaries.
TEST(OgmTiming, DurationsOfJumpsRestartsAndExactBoundaries) {
    constexpr std::uint64_t kMs = 10000;
    // OGM video at 25 per second, one frame a page, in runs of (first frame, count).
    auto ogmVideo = [](const std::vector<std::pair<int, int>>& runs) {
        auto o = std::make_unique<SyntheticOgg>();
        OgmVideoHeaders(*o, 1);
        for (auto [first, count] : runs) OgmVideoFrames(*o, 1, first, count, 1);
        return o;
    };
    const struct Case {
        const char* name;
        std::unique_ptr<SyntheticOgg> file;
        std::uint64_t videoMs, audioMs, textMs;
    } cases[] = {
        // 4 s of frames, then the granules jump to 400 s: 4 s, one frame, then the 99 frames after the jump.
        {"jump_at_4s", ogmVideo({{0, 100}, {10000, 100}}), 8000, 0, 0},
        {"jump_at_70s", ogmVideo({{0, 1750}, {20000, 100}}), 74000, 0, 0},
        // 1 frame, then 11 on one page (as ffmpeg's first Theora pages come): no jump.
        {"first_pages", nullptr, 480, 0, 0},
        // 41 frames at 25 per second end at exactly 1640 ms.
        {"ogm_41_frames", ogmVideo({{0, 41}}), 1640, 0, 0},
        {"theora_41_frames", nullptr, 1640, 0, 0},
        {"theora_ntsc_30000_frames", nullptr, 1001000, 0, 0},
        // 18081 samples at 44.1 kHz end at exactly 410 ms.
        {"ogm_audio_18081", nullptr, 0, 410, 0},
        {"vorbis_18081", nullptr, 0, 410, 0},
        // Text granules restart at 500 ms after 2000 ms: 2000 + one frame (40 ms) + 1000.
        {"text_restart", nullptr, 0, 0, 3040},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyntheticOgg built;
        SyntheticOgg* o = c.file.get();
        const std::string name = c.name;
        if (!o) {
            o = &built;
            if (name == "first_pages") {
                OgmVideoHeaders(*o, 1);
                OgmVideoFrames(*o, 1, 0, 1, 1);
                OgmVideoFrames(*o, 1, 1, 11, 11);
            } else if (name == "theora_41_frames" || name == "theora_ntsc_30000_frames") {
                const bool ntsc = name == "theora_ntsc_30000_frames";
                TheoraId id;
                if (ntsc) id.frn = 30000, id.frd = 1001;
                o->Page(9, TheoraIdHeader(id), 0);
                o->Packet(9, TheoraHeader(0x81, 40), 0);
                o->Packet(9, TheoraHeader(0x82, 300), 0);
                o->Flush(9);
                const std::int64_t frames = ntsc ? 30000 : 41;
                o->Page(9, Bytes(20, 0x00), frames << 6);  // the key frame that ends frame `frames`
            } else if (name == "ogm_audio_18081") {
                OgmAudioHeaders(*o, 2);
                o->Page(2, OgmData(true, 100), 18081);
            } else if (name == "vorbis_18081") {
                o->Page(2, VorbisIdHeader(2, 44100), 0);
                o->Page(2, Bytes(20, 0x00), 18081);
            } else if (name == "text_restart") {
                OgmVideoHeaders(*o, 1);
                o->Page(2, OgmHeader("text", "", 10000, 1, 0, 0, 0), 0);
                for (std::int64_t g : {1000, 2000, 500, 1500}) o->Page(2, Bytes{0x08, 0x01, 'x'}, g);
            }
        }
        Scan scan(o->Write(name + ".ogg"));
        ASSERT_TRUE(scan.parsed);
        EXPECT_EQ(scan.info.GetDuration() / kMs, c.videoMs);
        EXPECT_EQ(scan.info.GetAudioDuration(0) / kMs, c.audioMs);
        EXPECT_EQ(scan.info.GetTextDuration(0), c.textMs);
        if (name == "text_restart") {
            // The pages after the restart continue from where the first part ended, in milliseconds.
            const auto& pages = scan.Pages(2);
            ASSERT_EQ(pages.size(), 5u);
            EXPECT_EQ(pages[3].time, 2040);
            EXPECT_EQ(pages[4].time, 3040);
        }
    }
}

TEST(OgmTiming, PagesThatCompleteNoPacketAreIndexedWhereTheirPacketsEnd) {
    SyntheticOgg o;
    OgmVideoHeaders(o, 1);
    OgmVideoFrames(o, 1, 0, 4, 4);
    // A 70000-byte frame spans two pages; the key frame after it sits on a page that begins with its rest.
    o.Packet(1, OgmData(false, 70000), 4);
    o.Packet(1, OgmData(true, 100), 5);
    o.Flush(1);
    ASSERT_EQ(o.pageOffsets.size(), 5u);
    Scan scan(o.Write("spanning.ogm"));
    ASSERT_TRUE(scan.parsed);
    const auto& pages = scan.Pages(1);
    const auto& packets = scan.Packets(1);
    ASSERT_EQ(packets.size(), 2u + 6u);
    EXPECT_FALSE(packets[6].keyFlag);
    EXPECT_TRUE(packets[7].keyFlag);
    // BOS, comment, frames 0-3, then the page where frame 4 ends; the page where it starts has no entry. A
    // page time is the end of the page's last frame (its granule numbers that frame from 0): the entry after
    // frames 0-3 holds the start of frame 4, and the stream ends with frame 5, after six frames.
    ASSERT_EQ(pages.size(), 4u);
    EXPECT_EQ(pages[2].time, 0);  // the comment page's granule 0 ends a header, not frame 0
    EXPECT_EQ(pages[3].firstPacket, 6u);
    EXPECT_EQ(pages[3].filePosition, o.pageOffsets[4]);
    EXPECT_EQ(pages[3].time, 4 * kFrame25);
    EXPECT_EQ(scan.info.GetDuration(), static_cast<std::uint64_t>(6 * kFrame25));

    // The same file with a valid granule on the page where no packet ends: that page counts one frame more
    // than the end of frame 3, the end of frame 4 it carries the start of.
    o.SetGranule(3, 3);
    Scan marked(o.Write("spanning_marked.ogm"));
    ASSERT_TRUE(marked.parsed);
    EXPECT_EQ(marked.Pages(1).size(), 4u);
    EXPECT_EQ(marked.Pages(1)[3].time, 5 * kFrame25);
}

TEST(OgmTiming, BitRatesComeFromBytesAndDuration) {
    SyntheticOgg o;
    OgmVideoHeaders(o, 1);
    OgmAudioHeaders(o, 2, "0055", 44100, 2, 0);
    // 200 frames at 25 per second: 8 s, the last page's granule numbering frame 199.
    const std::size_t headerBytes = 57 + OgmComment().size();
    const std::size_t frame = (1000000 - headerBytes) / 200;
    OgmVideoFrames(o, 1, 0, 200, 10, frame - 2);
    for (int i = 1; i <= 4; ++i) o.Page(2, OgmData(true, 4000 - 2), 44100 * i);
    Scan scan(o.Write("bitrate.ogm"));
    ASSERT_TRUE(scan.parsed);
    const std::uint64_t videoBytes = headerBytes + 200 * frame;
    EXPECT_EQ(scan.info.GetVideoBytes(), videoBytes);
    EXPECT_EQ(scan.info.GetDuration(), 80000000u);
    EXPECT_EQ(scan.info.GetVideoBitrate(), static_cast<std::uint32_t>(videoBytes));
    const std::uint64_t audioBytes = 57 + OgmComment().size() + 4 * 4000;
    EXPECT_EQ(scan.info.GetAudioByteCount(0), audioBytes);
    EXPECT_EQ(scan.info.GetAudioDuration(0), 40000000u);
    EXPECT_EQ(scan.info.GetAudioBitrate(0), static_cast<std::uint32_t>(audioBytes * 8 / 4.0 + 0.5));
}

TEST(OgmTiming, AudioOnlyFileHasNoVideoTimes) {
    SyntheticOgg o;
    OgmAudioHeaders(o, 4);
    o.Page(4, OgmData(true, 500), 441000);
    Scan scan(o.Write("audio_only.ogm"));
    ASSERT_TRUE(scan.parsed);
    EXPECT_FALSE(scan.ogm.HasVideo());
    EXPECT_TRUE(scan.ogm.HasAudio());
    EXPECT_FALSE(scan.ogm.HasText());
    EXPECT_EQ(scan.info.GetDuration(), 0u);
    EXPECT_EQ(scan.info.GetVideoBitrate(), 0u);
    EXPECT_EQ(scan.info.GetAudioDuration(0), 100000000u);
}

TEST(OgmTiming, TextFollowsTheVideoAfterAZeroGranule) {
    SyntheticOgg o;
    OgmVideoHeaders(o, 1);
    o.Page(2, OgmHeader("text", "", 10000, 1, 0, 0, 0), 0);
    // Text follows where the video stands, the start of the last frame before the text page (frame 124 starts
    // at 4.96 s, frame 149 at 5.96 s), not the video's duration, which runs to that frame's end.
    OgmVideoFrames(o, 1, 0, 125, 25);     // 4.96 s
    o.Page(2, Bytes{0x00, 'h', 'i'}, 0);  // a zero granule: the anchor
    OgmVideoFrames(o, 1, 125, 25, 25);    // up to frame 149: 5.96 s
    o.Page(2, Bytes{0x08, 'y', 'o'}, 300);
    Scan scan(o.Write("text_anchor.ogm"));
    ASSERT_TRUE(scan.parsed);
    EXPECT_EQ(scan.info.GetDuration(), 150u * kFrame25);
    EXPECT_EQ(scan.ogm.TextAnchor(), 4960);
    EXPECT_EQ(scan.ogm.TextOffset(), 5960 - 300);
    EXPECT_EQ(scan.info.GetTextDuration(0), 5960u);
    EXPECT_EQ(scan.Pages(2).back().time, 5960);  // text pages carry the time after their update
    EXPECT_EQ(scan.ogm.TextSerials(), std::vector<std::int32_t>{2});
}

TEST(OgmTiming, StartOffsetRemovesALateStartOnly) {
    struct Case {
        int firstFrame;
        std::int64_t startOffset;
    } cases[] = {{0, 0}, {1, 0}, {100, 100 * kFrame25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstFrame);
        SyntheticOgg o;
        OgmVideoHeaders(o, 1);
        OgmVideoFrames(o, 1, c.firstFrame, 50, 5);
        Scan scan(o.Write("start_offset.ogm"));
        ASSERT_TRUE(scan.parsed);
        EXPECT_EQ(scan.ogm.StartOffset(), c.startOffset);
        // The start offset is the start of the first frame; the duration runs to the end of the last one,
        // frame firstFrame + 49.
        const std::int64_t lastTime = (c.firstFrame + 50) * kFrame25 - c.startOffset;
        EXPECT_EQ(scan.info.GetDuration(), static_cast<std::uint64_t>(lastTime));
    }
}

TEST(OgmTiming, StartOffsetComesFromTheFirstDataPageOfOgmVideoOnly) {
    // A header page that carries a granule is no data page: neither an OGM nor a Theora stream gets a start
    // offset from it.
    {
        SyntheticOgg o;
        OgmVideoHeaders(o, 1);
        o.SetGranule(0, 100);  // libogg writes 0 on a first page
        OgmVideoFrames(o, 1, 0, 50, 5);
        Scan scan(o.Write("ogm_header_granule.ogm"));
        ASSERT_TRUE(scan.parsed);
        EXPECT_EQ(scan.ogm.StartOffset(), 0);
    }
    {
        SyntheticOgg o;
        o.Page(9, TheoraIdHeader({}), 0);
        o.SetGranule(0, 5);
        o.Packet(9, TheoraHeader(0x81, 40), 0);
        o.Packet(9, TheoraHeader(0x82, 300), 0);
        o.Flush(9);
        for (std::int64_t g : {0x0C40, 0x0C43}) o.Page(9, Bytes(50, 0x40), g);
        Scan scan(o.Write("theora_header_granule.ogv"));
        ASSERT_TRUE(scan.parsed);
        EXPECT_TRUE(scan.ogm.IsTheora());
        EXPECT_EQ(scan.ogm.StartOffset(), 0);
    }
    // The largest granule a page can carry: the first frame is found without overflowing.
    {
        SyntheticOgg o;
        OgmVideoHeaders(o, 1);
        o.Page(1, OgmData(true, 10), std::numeric_limits<std::int64_t>::max());
        o.Page(1, OgmData(false, 10), std::numeric_limits<std::int64_t>::max());
        Scan scan(o.Write("ogm_last_granule.ogm"));
        ASSERT_TRUE(scan.parsed);
        EXPECT_GT(scan.ogm.StartOffset(), 0);
    }
}

// Identification headers that no decoder can use: no rate (a time unit of 0, a rate term of 0) or no
// picture (a side of 0). The video is not catalogued, is listed as skipped with the reason and is reported
// as unsupported; the file's other streams are read.
TEST(OgmVideoHeader, NoRateOrNoPictureLeavesTheVideoUnread) {
    const struct {
        const char* what;
        Bytes header;
        OgmSkipReason reason;
    } cases[] = {
        {"OGM time unit 0", OgmHeader("video", "XVID", 0, 1, 24, 320, 240), OgmSkipReason::NoFrameRate},
        {"OGM 0 samples per unit", OgmHeader("video", "XVID", 400000, 0, 24, 320, 240),
         OgmSkipReason::NoFrameRate},
        {"OGM negative time unit", OgmHeader("video", "XVID", -400000, 1, 24, 320, 240),
         OgmSkipReason::FrameRateOutOfRange},
        {"OGM width 0", OgmHeader("video", "XVID", 400000, 1, 24, 0, 240), OgmSkipReason::NoPictureSize},
        {"OGM height 0", OgmHeader("video", "XVID", 400000, 1, 24, 320, 0), OgmSkipReason::NoPictureSize},
        {"OGM width -1", OgmHeader("video", "XVID", 400000, 1, 24, -1, 240),
         OgmSkipReason::PictureOutOfRange},
        {"Theora 25/0 frames a second", TheoraIdHeader({.frn = 25, .frd = 0}), OgmSkipReason::NoFrameRate},
        {"Theora 0/1 frames a second", TheoraIdHeader({.frn = 0, .frd = 1}), OgmSkipReason::NoFrameRate},
        {"Theora 2000 frames a second", TheoraIdHeader({.frn = 2000, .frd = 1}),
         OgmSkipReason::FrameRateOutOfRange},
        {"Theora 0x0", TheoraIdHeader({.width = 0, .height = 0}), OgmSkipReason::NoPictureSize},
        {"Theora 320x0", TheoraIdHeader({.width = 320, .height = 0}), OgmSkipReason::NoPictureSize},
        {"Theora 16384 wide", TheoraIdHeader({.width = 16384, .height = 240}),
         OgmSkipReason::PictureOutOfRange},
    };
    for (const auto& [what, header, reason] : cases) {
        SCOPED_TRACE(what);
        SyntheticOgg o;
        o.Page(1, header, 0);
        o.Page(2, OgmHeader("audio", "0001", 10000000, 44100, 16, 2, 0), 0);
        for (int i = 1; i <= 3; ++i) {
            o.Page(1, OgmData(true, 10), i);
            o.Page(2, OgmData(true, 10), 4410 * i);
        }
        Scan scan(o.Write("unusable_video.ogm"));
        ASSERT_TRUE(scan.parsed);
        EXPECT_FALSE(scan.ogm.HasVideo());
        EXPECT_TRUE(scan.ogm.HasUnsupportedVideo());
        EXPECT_EQ(scan.ogm.GetAudioTrackCount(), 1u);
        EXPECT_GT(scan.info.GetAudioDuration(0), 0u);
        ASSERT_EQ(scan.info.GetSkippedStreams().size(), 1u);
        EXPECT_EQ(scan.info.GetSkippedStreams()[0].serial, 1u);
        EXPECT_EQ(scan.info.GetSkippedStreams()[0].reason, reason);
    }
}

// Audio headers without a rate or without channels name nothing to time or decode: their streams are skipped
// with the reason. A text track in a file without video has a rate of 0 to step by: no infinities.
TEST(OgmTiming, ZeroRatesAndUnitsGiveZeroTimesNotInfinities) {
    SyntheticOgg o;
    o.Page(2, OgmHeader("audio", "0001", 0, 44100, 16, 2, 0), 0);    // no time unit
    o.Page(3, OgmHeader("audio", "0011", 10000000, 0, 4, 0, 0), 0);  // no samples, no channels
    o.Page(4, OgmHeader("text", "", 10000, 1, 0, 0, 0), 0);
    for (int i = 1; i <= 3; ++i) {
        o.Page(2, OgmData(true, 10), 44100 * i);
        o.Page(3, OgmData(true, 10), 44100 * i);
        o.Page(4, Bytes{0x00, 'x'}, 4 - i);  // text granules going backwards: restarts without a step
    }
    Scan scan(o.Write("zero_rates.ogm"));
    ASSERT_TRUE(scan.parsed);
    EXPECT_EQ(scan.ogm.GetAudioTrackCount(), 0u);
    const std::vector<OgmSkippedStream>& skipped = scan.info.GetSkippedStreams();
    ASSERT_EQ(skipped.size(), 2u);
    EXPECT_EQ(skipped[0].reason, OgmSkipReason::NoSampleRate);
    EXPECT_EQ(skipped[1].reason, OgmSkipReason::NoChannels);
    EXPECT_EQ(scan.info.GetTextDuration(0), 3u);  // 3, then 2 and 1 each continuing without a step
}

TEST(OgmPacketLayout, PayloadNeverReachesPastThePacket) {
    struct Case {
        Bytes packet;
        bool has;
        std::size_t offset, size;
    } cases[] = {
        {{}, false, 0, 0},
        {{0x08}, true, 1, 0},
        {{0x48, 1}, true, 2, 0},
        {{0x48, 1, 'a', 'b'}, true, 2, 2},
        {{0xC8, 1, 0}, false, 0, 0},           // three length bytes announced, two present
        {{0xC3, 1, 2, 3, 4, 5}, false, 0, 0},  // seven length bytes announced (a header type)
        {{0xC3, 1, 2, 3, 4, 5, 6, 7, 'z'}, true, 8, 1},
    };
    for (const Case& c : cases) {
        auto p = OgmPacketPayload(c.packet.data(), c.packet.size());
        ASSERT_EQ(p.has_value(), c.has) << c.packet.size();
        if (!p) continue;
        EXPECT_EQ(p->offset, c.offset);
        EXPECT_EQ(p->size, c.size);
    }
    EXPECT_EQ(OgmLengthFieldSize(0xC3), 7u);
    EXPECT_EQ(OgmLengthFieldSize(0x48), 1u);
    EXPECT_EQ(OgmLengthFieldSize(0x80), 2u);
}

TEST(OgmPacketLayout, EmptyAndTruncatedPacketsAreScannedSafely) {
    SyntheticOgg o;
    OgmVideoHeaders(o, 1);
    o.Packet(1, Bytes{}, 0);           // an empty packet: not a key packet
    o.Packet(1, Bytes{0x81, 't'}, 0);  // too short to be a Theora comment header
    o.Packet(1, Bytes{0xC8}, 1);       // a length field that is not there
    o.Flush(1);
    Scan scan(o.Write("truncated.ogm"));
    ASSERT_TRUE(scan.parsed);
    const auto& packets = scan.Packets(1);
    ASSERT_EQ(packets.size(), 5u);
    EXPECT_FALSE(packets[2].keyFlag);
    EXPECT_FALSE(packets[3].keyFlag);
    EXPECT_TRUE(packets[4].keyFlag);
    EXPECT_TRUE(scan.ogm.TheoraHeader(1).empty());
}

TEST(OgmTracks, SelectionAndWaveFormatBlocks) {
    SyntheticOgg o;
    OgmAudioHeaders(o, 1, "0001", 44100, 2, 16);
    OgmAudioHeaders(o, 2, "2000", 48000, 6, 0);
    OgmAudioHeaders(o, 3, "0003", 48000, 2, 32);
    o.Page(4, OgmHeader("text", "", 10000, 1, 0, 0, 0), 0);
    o.Page(5, OgmHeader("text", "", 10000, 1, 0, 0, 0), 0);
    Scan scan(o.Write("tracks.ogm"));
    ASSERT_TRUE(scan.parsed);
    ASSERT_EQ(scan.ogm.GetAudioTrackCount(), 3u);
    EXPECT_TRUE(scan.ogm.WaveFormat().empty());

    EXPECT_TRUE(scan.ogm.SelectAudioTrack(0));
    const std::vector<BYTE> pcm = scan.ogm.WaveFormat();
    ASSERT_EQ(pcm.size(), 18u);
    EXPECT_EQ(pcm[0], 1);
    // AC-3: the block is replaced, yet the result is false.
    EXPECT_FALSE(scan.ogm.SelectAudioTrack(1));
    EXPECT_EQ(scan.ogm.CurrentAudioTrack(), 1u);
    ASSERT_EQ(scan.ogm.WaveFormat().size(), 18u);
    EXPECT_EQ(scan.ogm.WaveFormat()[1], 0x20);
    const std::vector<BYTE> ac3 = scan.ogm.WaveFormat();
    // An unknown tag becomes current, the previous block stays.
    EXPECT_FALSE(scan.ogm.SelectAudioTrack(2));
    EXPECT_EQ(scan.ogm.CurrentAudioTrack(), 2u);
    EXPECT_EQ(scan.ogm.WaveFormat(), ac3);
    // An index equal to the count changes nothing.
    EXPECT_FALSE(scan.ogm.SelectAudioTrack(3));
    EXPECT_EQ(scan.ogm.CurrentAudioTrack(), 2u);

    EXPECT_TRUE(scan.ogm.SelectTextTrack(1));
    EXPECT_FALSE(scan.ogm.SelectTextTrack(2));
    EXPECT_EQ(scan.ogm.CurrentTextTrack(), 1u);

    // Getters outside the tables read zero.
    EXPECT_EQ(scan.info.GetAudioSampleRate(3), 0u);
    EXPECT_EQ(scan.info.GetAudioTrack(3), nullptr);
    EXPECT_EQ(scan.info.GetTextDuration(2), 0u);
}

TEST(OgmReaders, OnePerIndexedStreamInSignedSerialOrderOverTightIndexes) {
    SyntheticOgg o;
    OgmVideoHeaders(o, 7);
    OgmAudioHeaders(o, -5);
    OgmVideoFrames(o, 7, 0, 100, 1);
    o.Page(-5, OgmData(true, 100), 44100);
    Scan scan(o.Write("readers.ogm"));
    ASSERT_TRUE(scan.parsed);
    ASSERT_EQ(scan.ogm.Readers().size(), 2u);
    EXPECT_EQ(scan.ogm.Readers()[0]->Serial(), -5);
    EXPECT_EQ(scan.ogm.Readers()[1]->Serial(), 7);
    EXPECT_EQ(scan.ogm.Readers()[1]->FrameDuration(), kFrame25);
    EXPECT_EQ(scan.ogm.Readers()[0]->FrameDuration(), 0);
    for (const auto& [serial, pages] : scan.ogm.PageIndex()) {
        EXPECT_EQ(pages.capacity(), pages.size());
        EXPECT_EQ(scan.ogm.PacketIndex().at(serial).capacity(), scan.ogm.PacketIndex().at(serial).size());
    }
    EXPECT_EQ(scan.Pages(7).size(), 102u);
    EXPECT_EQ(scan.Packets(7).size(), 102u);
}

TEST(OgmMediaInfoReset, ReturnsToTheInitialState) {
    OgmMediaInfo info;
    info.SetWidth(10);
    info.AddAudioTrack();
    info.AddTextTrack();
    info.UpdateDuration(5, 1);
    info.Reset();
    EXPECT_EQ(info.GetWidth(), 0);
    EXPECT_EQ(info.GetAudioTrackCount(), 0u);
    EXPECT_EQ(info.GetTextTrackCount(), 0u);
    EXPECT_EQ(info.GetDuration(), 0u);
    EXPECT_EQ(info.GetTimeScale(), 10000u);
}

}  // namespace

namespace {

// A file of more streams than are read: the first StreamBounds::kMaxStreams are read, every one after them,
// of whatever kind, is listed as skipped, in file order, by what its first packet says it is.
TEST(OgmStreamCount, StreamsPastTheBoundAreListedAsSkipped) {
    constexpr int kTexts = static_cast<int>(StreamBounds::kMaxStreams) + 40;
    SyntheticOgg o;
    for (int s = 1; s <= kTexts; ++s) o.Page(s, OgmHeader("text", "", 10000, 1, 0, 0, 0), 0);
    o.Page(kTexts + 1, VorbisIdHeader(2, 44100), 0);
    for (int s = 1; s <= kTexts; ++s) o.Page(s, Bytes{0x08, 'x'}, 100, true);
    Scan scan(o.Write("many_streams.ogm"));
    ASSERT_TRUE(scan.parsed);
    EXPECT_EQ(scan.ogm.GetTextTrackCount(), StreamBounds::kMaxStreams);
    EXPECT_EQ(scan.ogm.GetAudioTrackCount(), 0u);
    const std::vector<OgmSkippedStream>& skipped = scan.info.GetSkippedStreams();
    ASSERT_EQ(skipped.size(), 41u);
    for (std::size_t i = 0; i < skipped.size(); ++i) {
        EXPECT_EQ(skipped[i].serial, StreamBounds::kMaxStreams + 1 + i);
        EXPECT_EQ(skipped[i].codec, i + 1 < skipped.size() ? OggCodec::OgmText : OggCodec::Vorbis);
        EXPECT_EQ(skipped[i].reason, OgmSkipReason::StreamLimit);
    }
}

}  // namespace
