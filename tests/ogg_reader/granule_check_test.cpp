// Which granules of a stream the scan takes as positions, page by page: the steps real files take (a late
// start, a restart at 0, ffmpeg's negative granules ahead of a cut's start, packets that do not tell their
// length) stand; a single page out of line with the pages on both sides of it, or a few that agree with each
// other and are followed by a page back in line with the stream before them, are undone and timed by their
// packets.
#include "ogg_reader/granule_check.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

namespace {

using Use = GranuleCheck::Use;
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kUnknown = GranuleCheck::kUnknownCover;

struct Step {
    // `cover` is what the page's packets add and `largest` the most that one of them adds. A
    // granule equal to the position before plus the cover is in line; the first row runs -1 + 5 =
    // 4, 4 + 7 = 11, 11 + 5 = 16.
    std::int64_t granule, cover, largest;
    Use use;
    // Carried on from the last position that stood, over the covers of the undone pages: with 10
    // standing and two wild pages of 10 each, the second is timed at 30, and the page at 40 is
    // back in line. A held first page is timed backwards instead, 9646 - 5512 = 4134. Empty means
    // that no undoing is expected.
    std::optional<std::int64_t> undone = std::nullopt;  // the page before undone and timed here
};

struct Case {
    const char* name;
    // The position before the first page. It is -1 for OGM video because frames are numbered from
    // 0, so a first page of 5 frames ends at 4.
    std::int64_t start;
    // Fed in order to one GranuleCheck, since a decision depends on the pages before it.
    std::vector<Step> steps;
    // For a last page ahead of the stream this tips the balance: kMax / 2 is undone to 20 with
    // true, while 500 stands with false. A last page back before the position is undone even with
    // false, and the lone page at 30000 stands even with true.
    bool beyondFile;  // what the caller says of a last page taken for now
    std::optional<std::int64_t> undoneAtEnd = std::nullopt;  // the last page undone and timed here
};

// Text for the trace of a failed expectation; previousPosition is optional, so an undo without one
// reads "none".
std::string Describe(const GranuleCheck::Decision& d) {
    std::string s = "use " + std::to_string(static_cast<int>(d.use));
    if (d.undoPrevious)
        s += ", undo to " + (d.previousPosition ? std::to_string(*d.previousPosition) : std::string("none"));
    return s;
}

TEST(GranuleCheck, StepsOfRealFilesStandAndSingleWildPagesAreUndone) {
    // GranuleForNow marks a page out of line that waits for the next one, GranuleAfterStep a page
    // that follows on from such a step, and a return to the earlier line undoes the step. After
    // 10, 1030 and 1040 with covers of 10, the next page would be 40 in the old line and 1050 in
    // the new one.
    const Case cases[] = {
        {"pages in step (OGM video: frame numbers from 0, the headers before frame 0)",
         -1,
         {{4, 5, 1, Use::Granule}, {11, 7, 1, Use::Granule}, {16, 5, 1, Use::Granule}},
         true},
        {"a late start (a cut recording) borne out by the next page",
         0,
         {{76, 1, 1, Use::GranuleForNow},
          {83, 7, 1, Use::GranuleAfterStep},
          {90, 7, 1, Use::GranuleAfterStep}},
         true},
        {"a restart at 0 borne out by the next page",
         0,
         {{10, 10, 1, Use::Granule},
          {20, 10, 1, Use::Granule},
          {0, 10, 1, Use::GranuleForNow},
          {10, 10, 1, Use::GranuleAfterStep},
          {20, 10, 1, Use::Granule}},
         true},
        {"two agreeing pages ahead, then a page back in line with the stream before them",
         0,
         {{10, 10, 1, Use::Granule},
          {1030, 10, 1, Use::GranuleForNow},
          {1040, 10, 1, Use::GranuleAfterStep},
          {40, 10, 1, Use::Granule, 30}},
         true},
        {"three agreeing pages back, then pages in line with the stream before them",
         1000,
         {{1010, 10, 1, Use::Granule},
          {1020, 10, 1, Use::Granule},
          {5, 10, 1, Use::GranuleForNow},
          {15, 10, 1, Use::GranuleAfterStep},
          {25, 10, 1, Use::GranuleAfterStep},
          {1060, 10, 1, Use::Granule, 1050},
          {1070, 10, 1, Use::Granule}},
         true},
        {"a step that a page bears out and a later page bears out neither position: the step stands",
         0,
         {{10, 10, 1, Use::Granule},
          {1030, 10, 1, Use::GranuleForNow},
          {1040, 10, 1, Use::GranuleAfterStep},
          {5000, 10, 1, Use::GranuleForNow},
          {1060, 10, 1, Use::Granule, 1050}},
         true},
        {"two agreeing last pages past the rest of the file: carried on from to the end, they stand",
         0,
         {{10, 10, 1, Use::Granule},
          {kMax / 2, 10, 1, Use::GranuleForNow},
          {kMax / 2 + 10, 10, 1, Use::GranuleAfterStep}},
         true},
        {"the largest granule in the middle",
         0,
         {{10, 10, 1, Use::Granule}, {kMax, 10, 1, Use::GranuleForNow}, {30, 10, 1, Use::Granule, 20}},
         true},
        {"a step back in the middle",
         0,
         {{10, 10, 1, Use::Granule},
          {20, 10, 1, Use::Granule},
          {5, 10, 1, Use::GranuleForNow},
          {40, 10, 1, Use::Granule, 30}},
         true},
        {"an hour ahead on the first data page",
         0,
         {{90010, 10, 1, Use::GranuleForNow}, {20, 10, 1, Use::Granule, 10}},
         true},
        {"a packet of several samples: the page after may advance by it and a page's packets",
         0,
         {{4134, 5512, 1378, Use::Granule},
          {9646, 5512, 1378, Use::Granule},
          {11024, 1500, 1378, Use::Granule}},
         true},
        {"ffmpeg's negative granules ahead of a cut: the pages stay untimed",
         0,
         {{-3264, 1, 1, Use::Held},
          {-3240, 24, 1, Use::Held},
          {-3201, 14, 1, Use::Held},
          {13, 1, 1, Use::Granule}},
         true},
        {"-2 on the first data page: timed where the next page's granule puts its end",
         0,
         {{-2, 5512, 1378, Use::Held}, {9646, 5512, 1378, Use::Granule, 4134}},
         true},
        {"-2 after the first position: timed by its packets",
         0,
         {{10, 10, 1, Use::Granule}, {-2, 10, 1, Use::Estimate}, {30, 10, 1, Use::Granule}},
         true},
        {"a page on which no packet ends leaves the page taken for now to the next",
         0,
         {{10, 10, 1, Use::Granule},
          {kMax, 10, 1, Use::GranuleForNow},
          {-1, 0, 0, Use::Nothing},
          {30, 10, 1, Use::Granule, 20}},
         true},
        {"packets that do not tell their length: any step forward is in line",
         0,
         {{10, kUnknown, 0, Use::Granule},
          {100000, kUnknown, 0, Use::Granule},
          {5, 1, 1, Use::GranuleForNow}},
         false,
         100001},
        {"a single sparse data page stands (a late start or a file of one page)",
         0,
         {{30000, 1, 1, Use::GranuleForNow}},
         true},
        {"a last page past the rest of the file",
         0,
         {{10, 10, 1, Use::Granule}, {kMax / 2, 10, 1, Use::GranuleForNow}},
         true,
         20},
        {"a last page ahead but within the rest of the file stands",
         0,
         {{10, 10, 1, Use::Granule}, {500, 10, 1, Use::GranuleForNow}},
         false},
        {"a last page back before the stream's position",
         0,
         {{10, 10, 1, Use::Granule}, {20, 10, 1, Use::Granule}, {3, 10, 1, Use::GranuleForNow}},
         false,
         30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh check for each case, as it carries the position and a page taken for now from
        // call to call.
        GranuleCheck check(c.start);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            const GranuleCheck::Decision d = check.OnPage(s.granule, s.cover, s.largest);
            SCOPED_TRACE(testing::Message() << "page " << i << ": " << Describe(d));
            EXPECT_EQ(d.use, s.use);
            // Fails on an undo that was not expected as well as on one that is missing.
            EXPECT_EQ(d.undoPrevious, s.undone.has_value());
            if (s.undone) {
                EXPECT_EQ(d.previousPosition, s.undone);
            }
            // In these three uses the page keeps its own granule as its position. For Held,
            // Estimate and Nothing the table gives no position, so none is compared.
            if (s.use == Use::Granule || s.use == Use::GranuleForNow || s.use == Use::GranuleAfterStep) {
                EXPECT_EQ(d.position, s.granule);
            }
        }
        // The table gives the caller's answer directly, so the callback ignores its argument and
        // no file size is needed.
        const GranuleCheck::Decision end = check.Finish([&](std::int64_t) { return c.beyondFile; });
        SCOPED_TRACE("after the last page: " + Describe(end));
        // Finish settles a last page that no later page can bear out. In the row with packets of
        // unknown length that page is 5 after 100000, undone to 100000 + 1 = 100001.
        EXPECT_EQ(end.undoPrevious, c.undoneAtEnd.has_value());
        if (c.undoneAtEnd) {
            EXPECT_EQ(end.previousPosition, c.undoneAtEnd);
        }
    }
}

}  // namespace
