// The chapter entries of comment headers, as ogmmerge and mkvtoolnix write them and FFmpeg reads them: which
// entries make or name a chapter and which stay ordinary entries.
#include "tools/ogmfile/chapters.h"

#include <gtest/gtest.h>

namespace {

// A title of nullopt stands for a chapter that has a time but no name.
struct Expected {
    long number;
    double startMs;
    std::optional<std::string> title;
};

// Each case gives the comments, the chapters expected in number order and, in `taken`, one flag
// per comment telling whether it was used for a chapter. 00:01:00.500 is 60.5 s, so 60500 ms. In
// the third case the name that comes before its time is not taken; after that the first time and
// the first name win, giving 1000 ms and Late, while 0:00:02 and Later stay ordinary entries.
TEST(Chapters, EntriesThatMakeOrNameAChapter) {
    const struct {
        const char* what;
        std::vector<std::string> comments;
        std::vector<Expected> chapters;
        std::vector<bool> taken;
    } cases[] = {
        {"times and names, in number order",
         {"CHAPTER02=00:01:00.500", "CHAPTER02NAME=Second", "TITLE=x", "CHAPTER01=00:00:00.000",
          "chapter01name=First"},
         {{1, 0.0, "First"}, {2, 60500.0, "Second"}},
         {true, true, false, true, true}},
        {"hours past 99 and a fraction of any length",
         {"CHAPTER1=123:05:09.25"},
         {{1, ((123 * 60 + 5) * 60 + 9.25) * 1000, std::nullopt}},
         {true}},
        {"a name before its time, a second time, a second name",
         {"CHAPTER03NAME=Early", "CHAPTER03=0:00:01", "CHAPTER03=0:00:02", "CHAPTER03NAME=Late",
          "CHAPTER03NAME=Later"},
         {{3, 1000.0, "Late"}},
         {false, true, false, true, false}},
        {"what is no chapter",
         {"CHAPTER04=soon", "CHAPTER05=0:60:00", "CHAPTER06=00:00:01.", "CHAPTER=0:00:00",
          "CHAPTER1234=0:00:00", "CHAPTER07X=0:00:00", "CHAPTER08", "XCHAPTER09=0:00:00"},
         {},
         {false, false, false, false, false, false, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ChapterScan scan = ScanChapters(c.comments);
        // Fatal, because the loop below indexes scan.chapters by the expected count; a mismatch
        // also ends the test before the later cases.
        ASSERT_EQ(scan.chapters.size(), c.chapters.size());
        for (std::size_t i = 0; i < c.chapters.size(); ++i) {
            EXPECT_EQ(scan.chapters[i].number, c.chapters[i].number) << i;
            EXPECT_DOUBLE_EQ(scan.chapters[i].startMs, c.chapters[i].startMs) << i;
            EXPECT_EQ(scan.chapters[i].title, c.chapters[i].title) << i;
        }
        EXPECT_EQ(scan.taken, c.taken);
    }
}

}  // namespace
