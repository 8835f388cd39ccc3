// OgmStreamReader on a file of two interleaved OGM video streams: each reader passes over the pages of the
// other stream without checksumming them, yet delivers every packet of its own stream, is not led astray by
// a damaged page of the other stream and still rejects a damaged page of its own.
#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ogg_reader/ogm_stream_reader.h"
#include "tests/ogg_reader/page_stream.h"
#include "tests/ogg_reader/synthetic_ogg.h"

namespace {

constexpr int kOwn = 1;
constexpr int kOther = 2;
constexpr int kDataPackets = 40;

// Payload of data packet d of `serial`: sizes that make pages run across the reader's 32 KiB blocks, and a
// fill byte that tells the stream and the packet apart.
std::size_t PayloadSize(int serial, int d) {
    return 1500 + static_cast<std::size_t>(d) * 211 + serial * 7;
}
std::uint8_t Fill(int serial, int d) {
    return static_cast<std::uint8_t>(serial * 64 + d);
}

struct Layout {
    SyntheticOgg ogg;
    std::vector<std::size_t> ownPages;  // page numbers (in writing order) of the data pages of each stream
    std::vector<std::size_t> otherPages;
};

// Header and comment pages of both streams, then the data pages in turn, one packet per page; the other
// stream writes the last page so that the file ends with a page the reader passes over.
void Write(Layout& l, std::size_t garbageBeforeOtherPage) {
    for (int serial : {kOwn, kOther})
        l.ogg.Page(serial, OgmHeader("video", "XVID", 400000, 1, 24, 160, 120), 0);
    for (int serial : {kOwn, kOther}) l.ogg.Page(serial, OgmComment(), 0);
    for (int d = 0; d < kDataPackets; ++d) {
        for (int serial : {kOwn, kOther}) {
            if (serial == kOther && static_cast<std::size_t>(d) == garbageBeforeOtherPage) l.ogg.Garbage(300);
            (serial == kOwn ? l.ownPages : l.otherPages).push_back(l.ogg.pageOffsets.size());
            l.ogg.Page(serial, OgmData(d % 5 == 0, PayloadSize(serial, d), 2, Fill(serial, d)), d + 1);
        }
    }
}

// The index the open-time scan makes of `serial` on the intact file.
StreamIndex IndexOnIntactFile(const Bytes& file, int serial) {
    return IndexStream(
        file, serial, [](std::size_t entry) { return static_cast<std::int64_t>(entry) * 400000; },
        [](const ogg_packet&) { return false; });
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Fill bytes of the packets the reader of `serial` delivers, first to last, each checked to be whole.
std::vector<int> DeliveredFills(const std::string& path, const StreamIndex& index, int serial) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    EXPECT_TRUE(file);
    OgmStreamReader reader;
    reader.Open(file.get(), serial, index.packets, index.pages);
    std::vector<int> fills;
    for (;;) {
        const BYTE* data = nullptr;
        bool key = false, got = false;
        const std::uint32_t size = reader.ReadPacket(&data, &key, &got);
        if (!got) break;
        if (size == 0 || !data) continue;
        const int d = static_cast<int>(fills.size());
        // A packet that arrives must be the one its fill byte names, of its full size and not damaged.
        const int fill = data[0];
        int expectedSize = -1;
        for (int i = 0; i < kDataPackets; ++i)
            if (Fill(serial, i) == fill) expectedSize = static_cast<int>(PayloadSize(serial, i));
        EXPECT_EQ(static_cast<int>(size), expectedSize) << "packet " << d << " fill " << fill;
        bool uniform = true;
        for (std::uint32_t i = 0; i < size; ++i) uniform = uniform && data[i] == fill;
        EXPECT_TRUE(uniform) << "packet " << d;
        fills.push_back(fill);
    }
    return fills;
}

std::vector<int> AllFills(int serial, int except = -1) {
    std::vector<int> fills;
    for (int d = 0; d < kDataPackets; ++d)
        if (d != except) fills.push_back(Fill(serial, d));
    return fills;
}

enum class Damage { None, OtherBody, OtherLacing, OtherCapture, OwnBody };

struct Case {
    const char* name;
    Damage damage;
    std::size_t garbageBeforeOtherPage;  // kDataPackets for none
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class ForeignPagesTest : public ::testing::TestWithParam<Case> {};

constexpr int kDamaged = 17;  // the data packet whose page is damaged

TEST_P(ForeignPagesTest, EachReaderDeliversItsOwnPacketsWhole) {
    const Case& c = GetParam();
    Layout l;
    Write(l, c.garbageBeforeOtherPage);
    // Both indexes come from the intact file.
    const StreamIndex own = IndexOnIntactFile(l.ogg.bytes, kOwn);
    const StreamIndex other = IndexOnIntactFile(l.ogg.bytes, kOther);
    ASSERT_EQ(own.packets.size(), static_cast<std::size_t>(kDataPackets + 2));
    ASSERT_EQ(other.packets.size(), static_cast<std::size_t>(kDataPackets + 2));

    Bytes& b = l.ogg.bytes;
    const auto otherPage = static_cast<std::size_t>(l.ogg.pageOffsets[l.otherPages[kDamaged]]);
    const auto ownPage = static_cast<std::size_t>(l.ogg.pageOffsets[l.ownPages[kDamaged]]);
    switch (c.damage) {
        case Damage::None:
            break;
        case Damage::OtherBody:
            b[otherPage + 27 + b[otherPage + 26] + 500] ^= 0xFF;
            break;
        case Damage::OtherLacing: {
            // The last lacing value grows to 255: the page's length would run into the next page (of this
            // reader's own stream).
            std::uint8_t& last = b[otherPage + 27 + b[otherPage + 26] - 1];
            ASSERT_LT(last, 200);
            last = 255;
            break;
        }
        case Damage::OtherCapture:
            b[otherPage + 1] = 'X';
            break;
        case Damage::OwnBody:
            b[ownPage + 27 + b[ownPage + 26] + 500] ^= 0xFF;
            break;
    }
    const std::string path = l.ogg.Write(std::string(c.name) + ".ogg");

    const std::vector<int> ownFills = DeliveredFills(path, own, kOwn);
    if (c.damage == Damage::OwnBody) {
        // The checksum rejects the damaged page: its packet is missing, nothing damaged is delivered, and
        // the reader goes on with the packets after it.
        EXPECT_EQ(ownFills, AllFills(kOwn, kDamaged));
    } else {
        EXPECT_EQ(ownFills, AllFills(kOwn));
    }
    // The other stream's reader loses only its own damaged page.
    const bool otherDamaged =
        c.damage == Damage::OtherBody || c.damage == Damage::OtherLacing || c.damage == Damage::OtherCapture;
    EXPECT_EQ(DeliveredFills(path, other, kOther), AllFills(kOther, otherDamaged ? kDamaged : -1));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ForeignPagesTest,
    ::testing::Values(Case{"Intact", Damage::None, kDataPackets},
                      Case{"GarbageBeforeAnOtherPage", Damage::None, 9},
                      Case{"OtherPageBodyDamaged", Damage::OtherBody, kDataPackets},
                      Case{"OtherPageLacingDamaged", Damage::OtherLacing, kDataPackets},
                      Case{"OtherPageCapturePatternDamaged", Damage::OtherCapture, kDataPackets},
                      Case{"OwnPageBodyDamaged", Damage::OwnBody, kDataPackets}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
