#include "ogm_writer/page_output.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> Bytes(const ogg_page& page) {
    std::vector<unsigned char> bytes(page.header, page.header + page.header_len);
    bytes.insert(bytes.end(), page.body, page.body + page.body_len);
    return bytes;
}

// Two stream states fed the same packets, one paged by libogg, one by ours.
class PagerPair {
  public:
    explicit PagerPair(int serial) {
        ogg_stream_init(&libogg_, serial);
        ogg_stream_init(&ours_, serial);
    }
    ~PagerPair() {
        ogg_stream_clear(&libogg_);
        ogg_stream_clear(&ours_);
    }
    PagerPair(const PagerPair&) = delete;
    PagerPair& operator=(const PagerPair&) = delete;

    void PacketIn(std::vector<unsigned char>& bytes, std::int64_t granule, bool last) {
        ogg_packet packet{bytes.empty() ? nullptr : bytes.data(),
                          static_cast<long>(bytes.size()),
                          packetNumber_ == 0,
                          last,
                          granule,
                          packetNumber_};
        ++packetNumber_;
        ASSERT_EQ(ogg_stream_packetin(&libogg_, &packet), 0);
        ASSERT_EQ(ogg_stream_packetin(&ours_, &packet), 0);
    }

    // Takes pages from both until libogg has no more; returns how many there were.
    int Drain(bool flush, const std::string& where) {
        int pages = 0;
        for (;;) {
            ogg_page expected{}, got{};
            const int a =
                flush ? ogg_stream_flush(&libogg_, &expected) : ogg_stream_pageout(&libogg_, &expected);
            const int b = flush ? FlushPage(ours_, got) : TakeCompletedPage(ours_, got);
            EXPECT_EQ(a, b) << where << ", page " << pages;
            if (a != b || a == 0) return pages;
            EXPECT_EQ(Bytes(expected), Bytes(got)) << where << ", page " << pages;
            // The checksum in the page is the one a reader checks.
            std::vector<unsigned char> copy = Bytes(got);
            ogg_page check{copy.data(), got.header_len, copy.data() + got.header_len, got.body_len};
            const std::vector<unsigned char> stored(copy.begin() + 22, copy.begin() + 26);
            ogg_page_checksum_set(&check);
            EXPECT_EQ(std::vector<unsigned char>(copy.begin() + 22, copy.begin() + 26), stored) << where;
            ++pages;
        }
    }

    void ExpectSameState(const std::string& where) const {
        EXPECT_EQ(libogg_.lacing_fill, ours_.lacing_fill) << where;
        EXPECT_EQ(libogg_.body_returned, ours_.body_returned) << where;
        EXPECT_EQ(libogg_.pageno, ours_.pageno) << where;
        EXPECT_EQ(libogg_.b_o_s, ours_.b_o_s) << where;
    }

    void MarkEnd() { libogg_.e_o_s = ours_.e_o_s = 1; }

  private:
    ogg_stream_state libogg_{};
    ogg_stream_state ours_{};
    std::int64_t packetNumber_ = 0;
};

struct Shape {
    const char* name;
    std::size_t minSize;
    std::size_t maxSize;
    int packets;
    int flushEvery;  // 0: never flushed before the end
};

// Sizes around the lacing edges (0, 255, multiples of it), packets larger than a page's 255 segments,
// many small packets per page, flushes in between and the end-of-stream mark set on the state as the
// writer sets it.
TEST(PageOutputTest, BuildsLiboggsPagesByteForByte) {
    const Shape shapes[] = {
        {"tiny packets", 0, 3, 3000, 0},        {"audio-sized", 100, 900, 2000, 0},
        {"lacing edges", 253, 257, 500, 0},     {"video frames", 2000, 200000, 150, 0},
        {"huge frames", 300000, 700000, 12, 0}, {"flushed often", 0, 5000, 800, 7},
    };
    std::mt19937 random(20261224);
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        PagerPair pair(static_cast<int>(random()));
        std::uniform_int_distribution<std::size_t> size(shape.minSize, shape.maxSize);
        std::int64_t granule = 0;
        for (int i = 0; i < shape.packets; ++i) {
            std::vector<unsigned char> bytes(i < 3 ? 30 + i : size(random));
            for (auto& b : bytes) b = static_cast<unsigned char>(random());
            granule += 1 + static_cast<std::int64_t>(random() % 1000);
            const bool flushNow = shape.flushEvery && i % shape.flushEvery == 0;
            pair.Drain(flushNow, std::string(shape.name) + ", before packet " + std::to_string(i));
            pair.PacketIn(bytes, i < 3 ? 0 : granule, false);
        }
        pair.Drain(false, "last pageout");
        pair.MarkEnd();
        EXPECT_GT(pair.Drain(true, "end flush"), 0);
        pair.ExpectSameState(shape.name);
    }
}

TEST(PageOutputTest, EndOfStreamPacketAndEmptyStates) {
    PagerPair pair(-7);  // a serial with the top bit set
    ogg_page page{};
    std::vector<unsigned char> first(40, 1), second(5000, 2), last(70000, 3);
    pair.PacketIn(first, 0, false);
    EXPECT_EQ(pair.Drain(false, "first page"), 1);
    pair.PacketIn(second, 10, false);
    pair.PacketIn(last, 20, true);
    // After a packet with the end mark, pageout empties the state.
    EXPECT_GT(pair.Drain(false, "after the end packet"), 0);
    EXPECT_EQ(pair.Drain(true, "nothing left"), 0);
    pair.ExpectSameState("end");

    ogg_stream_state cleared{};
    EXPECT_EQ(TakeCompletedPage(cleared, page), 0);
    EXPECT_EQ(FlushPage(cleared, page), 0);
}

}  // namespace
