// OgmStreamReader on small synthetic streams written with libogg. The index of each stream is built here
// the way the open-time scan builds it (an entry for every page on which a packet ends, plus the
// beginning-of-stream page), with page times chosen by the test.
#include "ogg_reader/ogm_stream_reader.h"

#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>

#include "ogg_codecs/granule_time.h"
#include "tests/ogg_reader/page_stream.h"
#include "tests/ogg_reader/synthetic_ogg.h"

namespace {

bool OgmKey(const ogg_packet& p) {
    return p.bytes > 0 && (p.packet[0] & 7) == 0 && (p.packet[0] & 8) != 0;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// A written stream with its index and a reader opened on it.
struct Opened {
    StreamIndex index;
    std::unique_ptr<std::FILE, FileCloser> file;
    OgmStreamReader reader;

    Opened(const SyntheticOgg& ogg, const std::string& name, int serial,
           const std::function<std::int64_t(std::size_t)>& time,
           const std::function<bool(const ogg_packet&)>& key = OgmKey)
        : index(IndexStream(ogg.bytes, serial, time, key)), file(std::fopen(ogg.Write(name).c_str(), "rb")) {
        reader.Open(file.get(), serial, index.packets, index.pages);
    }
};

constexpr std::int64_t kFrame = 400000;  // 40 ms

// OGM video: a header page, a comment page, then `count` data packets on pages of their own. Data packet d
// has d + 100 payload bytes filled with d and is a key packet when key(d).
void WriteOgmVideo(SyntheticOgg& ogg, int serial, int count, const std::function<bool(int)>& key) {
    ogg.Page(serial, OgmHeader("video", "XVID", kFrame, 1, 24, 160, 120), 0);
    ogg.Page(serial, OgmComment(), 0);
    for (int d = 0; d < count; ++d)
        ogg.Page(serial, OgmData(key(d), 100 + d, 1, static_cast<std::uint8_t>(d)), d + 1);
}

// Entries 0 and 1 (header and comment pages) and the first data page are at time 0; data page d at d frames.
std::int64_t VideoPageTime(std::size_t e) {
    return e < 2 ? 0 : static_cast<std::int64_t>(e - 2) * kFrame;
}

struct Delivered {
    bool got = false;
    std::uint32_t size = 0;
    bool key = false;
    int fill = -1;  // first payload byte
};

Delivered Read(OgmStreamReader& r) {
    Delivered d;
    const BYTE* data = nullptr;
    d.size = r.ReadPacket(&data, &d.key, &d.got);
    if (d.size > 0 && data) d.fill = data[d.size - 1];
    return d;
}

TEST(OgmStreamReaderTest, VideoDeliversEveryDataPacketThenReportsTheEnd) {
    SyntheticOgg ogg;
    WriteOgmVideo(ogg, 7, 20, [](int d) { return d % 5 == 0; });
    Opened o(ogg, "video_end.ogm", 7, VideoPageTime);
    ASSERT_EQ(o.index.pages.size(), 22u);
    EXPECT_FALSE(o.reader.VorbisMode() || o.reader.TheoraMode() || o.reader.TextMode());

    // The last two pages are taken in without moving the page cursor onto the end marker; their packets
    // still come in order, without a gap that would look like the end of the stream, and each ends at the
    // time of the entry after its page (the last, with no entry after it, keeps the time before).
    for (int d = 0; d < 20; ++d) {
        const Delivered p = Read(o.reader);
        ASSERT_TRUE(p.got) << d;
        EXPECT_EQ(p.size, 100u + d);
        EXPECT_EQ(p.fill, d);
        EXPECT_EQ(p.key, d % 5 == 0) << d;
        EXPECT_EQ(o.reader.EndTime(), VideoPageTime(std::min(d + 3, 21)))
            << "the time of the next page entry";
    }
    EXPECT_EQ(o.reader.PageCursor(), 20u);
    EXPECT_EQ(o.reader.PacketCursor(), o.index.packets.size()) << "the last packet entry was delivered";
    // After the last packet the stream has ended, and stays ended.
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(Read(o.reader).got);
}

TEST(OgmStreamReaderTest, SeekToKeyframeDeliversTheKeyPacketAtOrBeforeTheTime) {
    SyntheticOgg ogg;
    WriteOgmVideo(ogg, 3, 20, [](int d) { return d % 5 == 0; });
    Opened o(ogg, "video_seek.ogm", 3, VideoPageTime);
    struct Case {
        std::int64_t time;
        int firstData;
    };
    const Case cases[] = {
        {0, 0},
        {7 * kFrame, 5},
        {10 * kFrame, 10},
        {10 * kFrame - 1, 5},  // just below the key frame's page: the page before
        {12 * kFrame + kFrame / 2, 10},
        {18 * kFrame, 15},  // the last-but-one entry; its key packet lies earlier
        {1000 * kFrame, 15},
        {-1, 15},  // no entry brackets a negative time: the last-but-one entry
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(o.reader.SeekToKeyframe(c.time)) << c.time;
        const Delivered p = Read(o.reader);
        ASSERT_TRUE(p.got) << c.time;
        EXPECT_TRUE(p.key) << c.time;
        EXPECT_EQ(p.fill, c.firstData) << c.time;
        EXPECT_EQ(o.reader.StartTime(), VideoPageTime(c.firstData + 2)) << c.time;
        // Reading goes on from there.
        EXPECT_EQ(Read(o.reader).fill, c.firstData + 1) << c.time;
    }
}

TEST(OgmStreamReaderTest, SeekToKeyframeWithoutKeyPacketsStartsAgainAtTheFirstData) {
    SyntheticOgg ogg;
    WriteOgmVideo(ogg, 3, 12, [](int) { return false; });
    Opened o(ogg, "video_nokey.ogm", 3, VideoPageTime);
    ASSERT_TRUE(o.reader.SeekToKeyframe(6 * kFrame));
    const Delivered p = Read(o.reader);
    ASSERT_TRUE(p.got);
    EXPECT_EQ(p.fill, 0) << "header packets passed over, the first data packet follows";
    EXPECT_FALSE(p.key);
}

TEST(OgmStreamReaderTest, KeyPacketOnAPageThatBeginsWithAContinuedPacketIsReachedFromThePageBefore) {
    SyntheticOgg ogg;
    const int serial = 11;
    ogg.Page(serial, OgmHeader("video", "XVID", kFrame, 1, 24, 160, 120), 0);
    ogg.Page(serial, OgmComment(), 0);
    for (int d = 0; d < 4; ++d)
        ogg.Page(serial, OgmData(d == 0, 100, 1, static_cast<std::uint8_t>(d)), d + 1);
    // Data 4 and the large key packet 5 are flushed together: the first page ends data 4 and begins data 5,
    // the next page (continued) ends data 5.
    ogg.Packet(serial, OgmData(false, 100, 1, 4), 5);
    const Bytes big = OgmData(true, 70000, 2, 5);
    ogg.Packet(serial, big, 6);
    ogg.Flush(serial);
    for (int d = 6; d < 12; ++d)
        ogg.Page(serial, OgmData(false, 100, 1, static_cast<std::uint8_t>(d)), d + 1);
    // Entries: header, comment, data 0-3, the page ending data 4, the continued page ending data 5, data
    // 6-11.
    Opened o(ogg, "video_continued.ogm", serial, VideoPageTime);
    ASSERT_EQ(o.index.pages.size(), 14u);
    ASSERT_EQ(o.index.pages[7].firstPacket, 7u) << "the continued page's first completed packet is data 5";

    for (std::int64_t t : {5 * kFrame, 5 * kFrame + kFrame / 2, 7 * kFrame}) {
        ASSERT_TRUE(o.reader.SeekToKeyframe(t)) << t;
        const Delivered p = Read(o.reader);
        ASSERT_TRUE(p.got) << t;
        EXPECT_TRUE(p.key) << t;
        EXPECT_EQ(p.size, 70000u) << t;
        EXPECT_EQ(p.fill, 5) << t;
        EXPECT_EQ(Read(o.reader).fill, 6) << t;
    }
}

TEST(OgmStreamReaderTest, TheoraReaderPassesItsHeadersOverAndDeliversWholePacketsWithTheIndexKeyFlag) {
    SyntheticOgg ogg;
    const int serial = 5;
    ogg.Page(serial, TheoraIdHeader({}), 0);
    ogg.Packet(serial, TheoraHeader(0x81, 40), 0);
    ogg.Packet(serial, TheoraHeader(0x82, 300), 0);
    ogg.Flush(serial);
    for (int d = 0; d < 10; ++d) {
        Bytes frame(50 + d, static_cast<std::uint8_t>(d));
        frame[0] = d % 4 == 0 ? 0x00 : 0x40;  // intra / inter frame bit
        ogg.Page(serial, frame, d % 4 == 0 ? (d << 6) : (((d / 4 * 4) << 6) + d % 4));
    }
    const std::int64_t frame = 400000;
    Opened o(
        ogg, "theora.ogg", serial, [&](std::size_t e) { return e < 2 ? 0 : std::int64_t(e - 2) * frame; },
        [](const ogg_packet& p) { return p.bytes > 0 && (p.packet[0] & 0x40) == 0; });
    o.reader.SetFrameDuration(frame);
    ASSERT_TRUE(o.reader.TheoraMode());
    for (int d = 0; d < 7; ++d) {
        const Delivered p = Read(o.reader);
        ASSERT_TRUE(p.got) << d;
        EXPECT_EQ(p.size, 50u + d) << "the whole packet";
        EXPECT_EQ(p.key, d % 4 == 0) << d;
        EXPECT_EQ(o.reader.EndTime(), (d + 1) * frame) << "times advance by one frame per packet";
    }
    ASSERT_TRUE(o.reader.SeekToKeyframe(6 * frame + 1));
    const Delivered p = Read(o.reader);
    EXPECT_TRUE(p.key);
    EXPECT_EQ(p.fill, 4);
}

TEST(OgmStreamReaderTest, TheoraTimesStopAtTheirLimitInsteadOfWrapping) {
    // Frame rate 1 / (2^32 - 1), the slowest an identification header can give: a frame lasts about 136
    // years, so a couple of hundred frames reach past what a 64-bit time holds.
    SyntheticOgg ogg;
    const int serial = 5;
    ogg.Page(serial, TheoraIdHeader({.frn = 1, .frd = 0xFFFFFFFFu}), 0);
    ogg.Packet(serial, TheoraHeader(0x81, 40), 0);
    ogg.Packet(serial, TheoraHeader(0x82, 300), 0);
    ogg.Flush(serial);
    for (int d = 0; d < 260; ++d) ogg.Page(serial, Bytes(20, 0x40), d << 6);
    Opened o(
        ogg, "slow_theora.ogg", serial, [](std::size_t) { return std::int64_t{0}; },
        [](const ogg_packet&) { return true; });
    o.reader.SetFrameDuration(std::int64_t{0xFFFFFFFF} * 10000000);
    int delivered = 0;
    while (Read(o.reader).got) {
        ++delivered;
        ASSERT_GE(o.reader.StartTime(), 0) << delivered;
        ASSERT_GE(o.reader.EndTime(), o.reader.StartTime()) << delivered;
    }
    EXPECT_GT(delivered, 250);
    EXPECT_EQ(o.reader.EndTime(), std::numeric_limits<std::int64_t>::max());
}

// OGM audio: header, comment, then data packets of varied sizes, four to a page. Returns the byte stream
// the reader must produce: the payloads of all data packets, the last one included.
Bytes WriteOgmAudio(SyntheticOgg& ogg, int serial, int count, bool malformed) {
    ogg.Page(serial, OgmHeader("audio", "55", 10000000 / 44100, 1, 0, 2, 16000), 0);
    ogg.Page(serial, OgmComment(), 0);
    std::mt19937 random(42);
    Bytes expected;
    for (int d = 0; d < count; ++d) {
        const std::size_t size = 500 + random() % 2500;
        Bytes packet = OgmData(false, size, 2, 0);
        for (std::size_t i = 3; i < packet.size(); ++i) packet[i] = static_cast<std::uint8_t>(random());
        expected.insert(expected.end(), packet.begin() + 3, packet.end());
        ogg.Packet(serial, packet, 1152 * (d + 1));
        if (malformed && d % 7 == 3) {
            // Length fields longer than the packet, and an empty packet: no payload, nothing read past them.
            ogg.Packet(serial, Bytes{0xC0}, 1152 * (d + 1));
            ogg.Packet(serial, Bytes{0x40}, 1152 * (d + 1));
            ogg.Packet(serial, Bytes{0xC0, 0x01, 0x02}, 1152 * (d + 1));
            ogg.Packet(serial, Bytes{}, 1152 * (d + 1));
        }
        if (d % 4 == 3 || d + 1 == count) ogg.Flush(serial);
    }
    return expected;
}

std::int64_t AudioPageTime(std::size_t e) {
    return e < 2 ? 0 : std::int64_t(e - 2) * 1045000;
}

TEST(OgmStreamReaderTest, OgmAudioBytesComeInFullChunksUntilTheEndThenTheRemainderThenNothing) {
    for (bool malformed : {false, true}) {
        SCOPED_TRACE(malformed ? "with malformed packets" : "well-formed");
        SyntheticOgg ogg;
        const Bytes expected = WriteOgmAudio(ogg, 2, 120, malformed);
        Opened o(ogg, "audio.ogm", 2, AudioPageTime);
        ASSERT_GT(expected.size(), 10u * 16348);

        Bytes all;
        std::vector<BYTE> chunk(16348);
        std::uint32_t n;
        while ((n = o.reader.ReadAudioBytes(chunk.data(), 16348)) == 16348)
            all.insert(all.end(), chunk.begin(), chunk.end());
        all.insert(all.end(), chunk.begin(), chunk.begin() + n);
        EXPECT_EQ(n, expected.size() % 16348);
        EXPECT_EQ(o.reader.ReadAudioBytes(chunk.data(), 16348), 0u);
        EXPECT_EQ(o.reader.ReadAudioBytes(chunk.data(), 16348), 0u);
        EXPECT_TRUE(all == expected) << all.size() << " bytes against " << expected.size();
    }
}

TEST(OgmStreamReaderTest, OgmAudioSeekRestartsTheByteStreamAtThePageFound) {
    SyntheticOgg ogg;
    WriteOgmAudio(ogg, 2, 40, false);
    Opened o(ogg, "audio_seek.ogm", 2, AudioPageTime);
    std::vector<BYTE> buffer(5000);
    ASSERT_EQ(o.reader.ReadAudioBytes(buffer.data(), 100), 100u);
    ASSERT_GT(o.reader.PendingAudioBytes(), 0u);

    // Entry 4 is the third page of four data packets (data 8-11). Its time is the granule position of the
    // page before, where that page's last packet (data 7) starts: reading resumes with that packet.
    ASSERT_TRUE(o.reader.Seek(AudioPageTime(4) + 10));
    EXPECT_EQ(o.reader.PendingAudioBytes(), 0u);
    EXPECT_EQ(o.reader.EndTime(), AudioPageTime(4));
    EXPECT_EQ(o.reader.PacketCursor(), o.index.pages[4].firstPacket - 1);
    std::vector<BYTE> first(3000);
    const std::uint32_t n = o.reader.ReadAudioBytes(first.data(), 3000);
    EXPECT_EQ(n, 3000u);

    // The same bytes as reading the data packets from that packet on.
    SyntheticOgg again;
    const Bytes expected = WriteOgmAudio(again, 2, 40, false);
    std::size_t skip = 0;
    std::mt19937 random(42);
    for (int d = 0; d < 7; ++d) {
        const std::size_t size = 500 + random() % 2500;
        for (std::size_t i = 0; i < size; ++i) random();
        skip += size;
    }
    EXPECT_TRUE(std::equal(first.begin(), first.end(), expected.begin() + static_cast<std::ptrdiff_t>(skip)));

    // A negative time names no place in the stream: the seek fails.
    EXPECT_FALSE(o.reader.Seek(-1));
}

// OGM audio whose every packet runs over two pages: no page's last packet begins on it. The seek goes back
// a bounded number of pages looking for one, then resumes with the first whole packet after the page found,
// instead of reading back to the start of the stream.
TEST(OgmStreamReaderTest, OgmAudioSeekGoesBackABoundedWayOverPacketsThatSpanPages) {
    SyntheticOgg ogg;
    ogg.Page(2, OgmHeader("audio", "1", 10000000 / 44100, 1, 0, 2, 16000), 0);
    ogg.Page(2, OgmComment(), 0);
    for (int d = 0; d < 40; ++d) ogg.Page(2, OgmData(false, 70000, 2, static_cast<std::uint8_t>(d)), d + 1);
    Opened o(ogg, "spanning_audio.ogm", 2, [](std::size_t e) { return std::int64_t(e) * 1000; });
    ASSERT_EQ(o.index.pages.size(),
              2u + 40u);  // header, comment, one per packet (the last one the end marker)

    // Entry 30 completes data packet 28, begun on the page before it.
    ASSERT_TRUE(o.reader.Seek(30 * 1000 + 5));
    std::vector<BYTE> bytes(1000);
    ASSERT_EQ(o.reader.ReadAudioBytes(bytes.data(), 1000), 1000u);
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](BYTE b) { return b == 29; })) << int(bytes[0]);
}

TEST(OgmStreamReaderTest, VorbisByteStreamStartsWithHeaderPagesOfSerialZeroAgainAfterEverySeek) {
    SyntheticOgg ogg;
    const int serial = 1234;
    const Bytes id = VorbisIdHeader(2, 44100);
    Bytes comment{0x03, 'v', 'o', 'r', 'b', 'i', 's', 0, 0, 0, 0, 0, 0, 0, 0, 1};
    Bytes setup(200, 0x55);
    setup[0] = 0x05;
    std::memcpy(&setup[1], "vorbis", 6);
    ogg.Page(serial, id, 0);
    ogg.Packet(serial, comment, 0);
    ogg.Packet(serial, setup, 0);
    ogg.Flush(serial);
    std::vector<Bytes> data;
    for (int d = 0; d < 60; ++d) {
        data.emplace_back(300 + d * 7, static_cast<std::uint8_t>(d));
        data.back()[0] = 0;  // audio packet type bit
        ogg.Packet(serial, data.back(), 1024 * (d + 1), d == 59);
        if (d % 5 == 4) ogg.Flush(serial);
    }
    // The scan times each page entry by the position the page before it ends at: the header pages and the
    // first data page at 0, data page k at 5120 k samples.
    auto pageTime = [](std::size_t e) {
        return e <= 2 ? 0 : *ExactUnitsToTime(5120 * static_cast<std::int64_t>(e - 2), 44100, 1);
    };
    Opened o(ogg, "vorbis.ogg", serial, pageTime, [](const ogg_packet&) { return false; });
    ASSERT_TRUE(o.reader.VorbisMode());

    // Reads the whole byte stream (after the current position) and splits it into pages and packets.
    auto readAll = [&]() {
        Bytes stream;
        std::vector<BYTE> chunk(16348);
        while (std::uint32_t n = o.reader.ReadAudioBytes(chunk.data(), 16348))
            stream.insert(stream.end(), chunk.begin(), chunk.begin() + n);
        return SplitPageStream(stream);
    };

    const PageStream all = readAll();
    ASSERT_FALSE(all.serials.empty());
    EXPECT_TRUE(all.bos[0]);
    for (int s : all.serials) EXPECT_EQ(s, 0);
    ASSERT_EQ(all.packets.size(), 63u);
    EXPECT_EQ(all.packets[0], id) << "the first page carries the identification header";
    EXPECT_EQ(all.packets[1], comment);
    EXPECT_EQ(all.packets[2], setup);
    for (std::size_t i = 0; i < data.size(); ++i) EXPECT_EQ(all.packets[3 + i], data[i]) << i;
    // The granule positions are the stored ones (every fifth packet ended a stored page): none on pages
    // whose last packet has none, 0 on the header pages. The first stored position ends a page, so that a
    // decoder learns it at once.
    std::vector<std::int64_t> positions;
    for (std::int64_t g : all.granules) {
        EXPECT_TRUE(g <= 0 || g % 5120 == 0) << g;
        if (g > 0) positions.push_back(g);
    }
    ASSERT_FALSE(positions.empty());
    EXPECT_EQ(positions.front(), 5120);
    EXPECT_EQ(positions.back(), 1024 * 60);

    // After a seek: the header pages again, then the packets from the page found on, with their positions.
    ASSERT_TRUE(o.reader.Seek((pageTime(5) + pageTime(6)) / 2));
    const PageStream after = readAll();
    for (std::int64_t g : after.granules) EXPECT_TRUE(g <= 0 || g % 5120 == 0) << g;
    ASSERT_GE(after.packets.size(), 4u);
    EXPECT_TRUE(after.bos[0]);
    EXPECT_EQ(after.packets[0], id);
    EXPECT_EQ(after.packets[2], setup);
    const std::size_t firstData = o.index.pages[5].firstPacket - 3;
    EXPECT_EQ(after.packets[3], data[firstData]);
    EXPECT_EQ(after.packets.size(), 3 + data.size() - firstData);
}

TEST(OgmStreamReaderTest, TextReaderPassesTheHeaderPacketsOverAndTimesPacketsByPage) {
    SyntheticOgg ogg;
    const int serial = 9;
    ogg.Page(serial, OgmHeader("text", "", 10000, 1, 0, 0, 0), 0);
    ogg.Page(serial, OgmComment(), 0);
    auto subtitle = [](const char* text, bool key) {
        Bytes b{static_cast<std::uint8_t>(0x40 | (key ? 0x08 : 0)), 0x20};
        for (const char* c = text; *c; ++c) b.push_back(static_cast<std::uint8_t>(*c));
        return b;
    };
    const char* texts[] = {"one", "two", "three", "four", ""};
    for (int i = 0; i < 5; ++i) ogg.Page(serial, subtitle(texts[i], true), 1000 * (i + 1));
    Opened o(ogg, "text.ogm", serial, [](std::size_t e) { return std::int64_t(e) * 1000; });
    ASSERT_TRUE(o.reader.TextMode());
    const BYTE* data = nullptr;
    bool key = false, got = false;
    const std::uint32_t n = o.reader.ReadPacket(&data, &key, &got);
    ASSERT_TRUE(got);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), n), "one");
    EXPECT_FALSE(key) << "text packets carry no key flag";
    EXPECT_EQ(o.reader.StartTime(), 0);
    EXPECT_EQ(o.reader.EndTime(), 3000);

    ASSERT_TRUE(o.reader.Seek(4000));
    o.reader.ReadPacket(&data, &key, &got);
    ASSERT_TRUE(got);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), 5), "three");
    EXPECT_EQ(o.reader.StartTime(), 4000);

    // The last two pages are held back at the page cursor's limit; their packets still start at their own
    // pages' times, and the last packet of the stream is delivered too.
    EXPECT_EQ(o.reader.ReadPacket(&data, &key, &got), 4u);
    ASSERT_TRUE(got);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), 4), "four");
    EXPECT_EQ(o.reader.StartTime(), 5000);
    EXPECT_EQ(o.reader.ReadPacket(&data, &key, &got), 0u);
    ASSERT_TRUE(got) << "the empty last subtitle";
    EXPECT_EQ(o.reader.StartTime(), 6000);
    o.reader.ReadPacket(&data, &key, &got);
    EXPECT_FALSE(got);
}

// The walk the page search must agree with: the first entry i (not the last) whose time brackets t;
// failing that, the last-but-one entry; nothing for fewer than two entries.
std::optional<std::size_t> LinearFindPage(const std::vector<OgmPageIndexEntry>& pages, std::int64_t t) {
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (i + 1 == pages.size()) return std::nullopt;
        if (i + 2 == pages.size()) return i;
        if (pages[i].time <= t && t < pages[i + 1].time) return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> FindPage(const std::vector<OgmPageIndexEntry>& pages, std::int64_t t) {
    static const std::vector<OgmPacketIndexEntry> packets;
    OgmStreamReader reader;
    reader.Open(nullptr, 1, packets, pages);
    std::size_t position = 12345;
    if (!reader.FindPage(t, &position)) return std::nullopt;
    return position;
}

std::vector<OgmPageIndexEntry> Pages(std::initializer_list<std::int64_t> times) {
    std::vector<OgmPageIndexEntry> pages;
    for (std::int64_t t : times) pages.push_back({t, 0, 0});
    return pages;
}

TEST(OgmStreamReaderTest, FindPageBracketsTheTime) {
    struct Case {
        std::vector<OgmPageIndexEntry> pages;
        std::int64_t time;
        std::optional<std::size_t> found;
    };
    const Case cases[] = {
        {Pages({0, 100, 200, 300, 400}), 200, 2},  // equal to an entry's time: that entry
        {Pages({0, 100, 200, 300, 400}), 199, 1},  // just below: the entry before
        {Pages({0, 100, 200, 300, 400}), 0, 0},
        {Pages({0, 100, 200, 300, 400}), 300, 3},  // the last-but-one entry
        {Pages({0, 100, 200, 300, 400}), 299, 2},
        {Pages({0, 100, 200, 300, 400}), 5000, 3},  // beyond: the last-but-one
        {Pages({0, 100, 200, 300, 400}), -1, 3},    // negative: nothing brackets it
        {Pages({0, 0, 0, 100, 200, 300}), 0, 2},    // equal times: the last of them
        {Pages({0}), 0, std::nullopt},              // a single page entry is never found
        {Pages({}), 0, std::nullopt},
        {Pages({0, 100}), 50, 0},
        {Pages({0, 100}), -50, 0},
        {Pages({0, 100, 200, 50, 150, 250, 400}), 120, 1},  // times restart: the first bracket in file order
        {Pages({0, 100, 200, 50, 150, 250, 400}), 210, 4},
        {Pages({0, 100, 200, 50, 150, 250, 400}), 60, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindPage(c.pages, c.time), c.found)
            << "time " << c.time << " in " << c.pages.size() << " pages";
        EXPECT_EQ(LinearFindPage(c.pages, c.time), c.found);
    }
}

TEST(OgmStreamReaderTest, FindPageAgreesWithTheLinearWalkOnRandomIndexes) {
    std::mt19937_64 random(7);
    for (int round = 0; round < 400; ++round) {
        std::vector<OgmPageIndexEntry> pages;
        const std::size_t n = random() % 40;
        std::int64_t t = 0;
        for (std::size_t i = 0; i < n; ++i) {
            // Mostly rising times with repeats; now and then a restart.
            const int kind = static_cast<int>(random() % 10);
            t = kind == 0 ? static_cast<std::int64_t>(random() % 50)
                          : t + static_cast<std::int64_t>(random() % 3) * 10;
            pages.push_back({t, 0, 0});
        }
        for (int probe = 0; probe < 30; ++probe) {
            const std::int64_t time = static_cast<std::int64_t>(random() % (t + 30)) - 10;
            ASSERT_EQ(FindPage(pages, time), LinearFindPage(pages, time))
                << "round " << round << " time " << time;
        }
    }
}

TEST(OgmStreamReaderTest, MalformedFirstPacketsAndShortPacketsAreReadSafely) {
    // First packets shorter than the signatures they start with, then data packets whose length fields
    // run past their end.
    struct Case {
        Bytes first;
        std::vector<std::uint32_t> sizes;
    };
    // Every data packet, the last one included.
    const std::vector<std::uint32_t> data{0, 0, 0, 10, 10, 10, 10};
    // 0x80 is packet type 0: the truncated "theora" packet is an OGM data packet without payload.
    const Case cases[] = {{Bytes{0x01, 'v', 'o'}, data},
                          {Bytes{0x80, 't', 'h'}, {0, 0, 0, 0, 10, 10, 10, 10}},
                          {Bytes{0x01, 't', 'e', 'x'}, data},
                          {Bytes{}, data}};
    for (const Case& c : cases) {
        const Bytes& first = c.first;
        SyntheticOgg ogg;
        ogg.Page(4, first, 0);
        ogg.Page(4, OgmComment(), 0);
        ogg.Page(4, Bytes{0xC0}, 1);        // L = 3, no room for it
        ogg.Page(4, Bytes{0x40, 0x01}, 2);  // L = 1, nothing after it
        ogg.Page(4, Bytes{0x08}, 3);        // key packet, empty payload
        ogg.Page(4, OgmData(true, 10, 1, 0x77), 4);
        for (int i = 0; i < 3; ++i) ogg.Page(4, OgmData(false, 10, 1, 0x66), 5 + i);
        Opened o(ogg, "short.ogm", 4, [](std::size_t e) { return std::int64_t(e) * 1000; });
        EXPECT_FALSE(o.reader.VorbisMode() || o.reader.TheoraMode() || o.reader.TextMode());
        std::vector<std::uint32_t> sizes;
        for (int i = 0; i < 12; ++i) {
            const BYTE* data = nullptr;
            bool key = false, got = false;
            const std::uint32_t n = o.reader.ReadPacket(&data, &key, &got);
            if (!got) continue;
            sizes.push_back(n);
            if (n > 0) {
                ASSERT_NE(data, nullptr);
                EXPECT_EQ(data[n - 1], n == 10 && key ? 0x77 : 0x66);
            } else {
                EXPECT_EQ(data, nullptr) << "no payload pointer for an empty payload";
            }
        }
        EXPECT_EQ(sizes, c.sizes) << first.size();
    }
}

TEST(OgmStreamReaderTest, AReaderWithoutFileDeliversNothingAndCannotSeek) {
    const std::vector<OgmPacketIndexEntry> packets{{false}, {true}, {true}, {false}};
    const std::vector<OgmPageIndexEntry> pages{{0, 0, 0}, {100, 50, 1}, {200, 90, 2}, {300, 120, 3}};
    OgmStreamReader reader;
    reader.Open(nullptr, 1, packets, pages);
    const BYTE* data = nullptr;
    bool key = false, got = true;
    EXPECT_EQ(reader.ReadPacket(&data, &key, &got), 0u);
    EXPECT_FALSE(got);
    EXPECT_FALSE(reader.SeekToKeyframe(150));
    EXPECT_FALSE(reader.Seek(150));
    BYTE buffer[16];
    EXPECT_EQ(reader.ReadAudioBytes(buffer, sizeof buffer), 0u);
    EXPECT_EQ(reader.ReadNextPage(), 0);
}

}  // namespace
