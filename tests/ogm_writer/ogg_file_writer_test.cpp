#include "ogm_writer/ogg_file_writer.h"

#include <gtest/gtest.h>

#include "platform/bstr.h"
#include "tests/ogm_writer/written_file_pages.h"
#include "tests/support/temporary_folder.h"

namespace {

using ogm_test::ReadFile;

// A stand-in page: a 27-byte header with one segment, and a one-byte body naming the page.
struct FakePage {
    explicit FakePage(unsigned char id) : body{id} {
        header[26] = 1;
        page.header = header;
        page.header_len = sizeof header;
        page.body = body;
        page.body_len = 1;
    }
    unsigned char header[27] = {};
    unsigned char body[1];
    ogg_page page{};
};

// The page ids in file order.
std::vector<int> WrittenIds(const std::string& path) {
    std::vector<unsigned char> bytes = ReadFile(path);
    std::vector<int> ids;
    for (std::size_t at = 0; at + 28 <= bytes.size(); at += 28) ids.push_back(bytes[at + 27]);
    return ids;
}

bool Open(OggFileWriter& w, const std::string& path) {
    return w.Open(Utf16FromUtf8(path).c_str());
}

TEST(OggFileWriter, QueuedPagesLeaveInTimeOrderAndEqualTimesInArrivalOrder) {
    struct Case {
        std::vector<double> times;
        std::vector<int> order;
    } cases[] = {
        {{10, 20, 15, 5, 20, 20}, {3, 0, 2, 1, 4, 5}},  // earlier pages overtake, equal times keep arrival
        {{1, 2, 3, 4}, {0, 1, 2, 3}},                   // a later page is appended
        {{5, 5, 5}, {0, 1, 2}},
        {{30, 20, 10}, {2, 1, 0}},  // each new page earlier than all queued
    };
    for (const auto& c : cases) {
        TemporaryFolder dir;
        std::string path = dir.File("q.ogg");
        OggFileWriter w;
        ASSERT_TRUE(Open(w, path));
        for (std::size_t i = 0; i < c.times.size(); ++i) {
            FakePage p(static_cast<unsigned char>(i));
            ASSERT_TRUE(w.QueuePage(p.page, c.times[i]));
        }
        EXPECT_EQ(w.QueuedPages(), c.times.size());
        ASSERT_TRUE(w.Close());
        EXPECT_EQ(WrittenIds(path), c.order);
    }
}

// The queue holds at most ten pages; the eleventh makes the earliest leave. A page later than ten others can
// therefore no longer overtake the one already written.
TEST(OggFileWriter, QueueHoldsTenPages) {
    TemporaryFolder dir;
    std::string path = dir.File("q.ogg");
    OggFileWriter w;
    ASSERT_TRUE(Open(w, path));
    for (int i = 0; i < 10; ++i) {
        FakePage p(static_cast<unsigned char>(i));
        w.QueuePage(p.page, 100.0 + i);
    }
    EXPECT_EQ(w.QueuedPages(), 10u);
    FakePage eleventh(10);
    w.QueuePage(eleventh.page, 200.0);
    EXPECT_EQ(w.QueuedPages(), 10u);
    FakePage late(11);
    w.QueuePage(late.page, 0.0);  // earlier than everything: goes to the head and straight out
    EXPECT_EQ(w.QueuedPages(), 10u);
    ASSERT_TRUE(w.Close());
    EXPECT_EQ(WrittenIds(path), (std::vector<int>{0, 11, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

// A page of empty packets has lacing values and no body bytes: it is written. A page without a header is
// refused and does not fail the file.
TEST(OggFileWriter, PagesWithoutBodyBytesAreWrittenAndPagesWithoutHeaderRefused) {
    TemporaryFolder dir;
    std::string path = dir.File("p.ogg");
    OggFileWriter w;
    EXPECT_FALSE(w.WritePage(FakePage(1).page));  // no file
    ASSERT_TRUE(Open(w, path));
    FakePage good(1);
    EXPECT_TRUE(w.WritePage(good.page));
    FakePage noBody(2);
    noBody.page.body = nullptr;
    noBody.page.body_len = 0;
    EXPECT_TRUE(w.WritePage(noBody.page));
    FakePage noHeader(3);
    noHeader.page.header = nullptr;
    EXPECT_FALSE(w.WritePage(noHeader.page));
    FakePage last(4);
    EXPECT_TRUE(w.WritePage(last.page));
    EXPECT_TRUE(w.Close());
    EXPECT_FALSE(w.HasFile());
    const std::vector<unsigned char> bytes = ReadFile(path);
    ASSERT_EQ(bytes.size(), 28u + 27u + 28u);
    EXPECT_EQ(bytes[27], 1);
    EXPECT_EQ(bytes[28 + 27 + 27], 4);
}

TEST(OggFileWriter, CloseWithoutFileDiscardsTheQueue) {
    OggFileWriter w;
    FakePage p(1);
    w.QueuePage(p.page, 1.0);
    EXPECT_EQ(w.QueuedPages(), 1u);
    EXPECT_TRUE(w.Close());
    EXPECT_EQ(w.QueuedPages(), 0u);
}

TEST(OggFileWriter, OpenFailsForAMissingDirectoryAndReplacesTheOldFile) {
    TemporaryFolder dir;
    OggFileWriter w;
    EXPECT_FALSE(Open(w, dir.File("missing/x.ogg")));
    EXPECT_FALSE(w.HasFile());
    ASSERT_TRUE(Open(w, dir.File("a.ogg")));
    FakePage p(7);
    w.WritePage(p.page);
    ASSERT_TRUE(Open(w, dir.File("b.ogg")));  // the first file is written out and closed
    EXPECT_EQ(WrittenIds(dir.File("a.ogg")), std::vector<int>{7});
    EXPECT_TRUE(w.Close());
}

// A device that refuses a write cannot take the rest of the file: Close fails, the file stays open until
// it is abandoned, and it cannot be finished.
TEST(OggFileWriter, FullDeviceFailsAtCloseAndCannotBeFinished) {
    OggFileWriter w;
    ASSERT_TRUE(w.Open(u"/dev/full"));
    FakePage p(1);
    EXPECT_TRUE(w.QueuePage(p.page, 0.0));
    EXPECT_FALSE(w.Close());
    EXPECT_TRUE(w.HasFile());
    EXPECT_FALSE(w.CanFinish());
    EXPECT_FALSE(w.Close());
    w.Abandon();
    EXPECT_FALSE(w.HasFile());
    EXPECT_TRUE(w.Close());
}

}  // namespace
