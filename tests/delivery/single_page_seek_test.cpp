// A short Theora clip whose frames after the first all lie on one page, the stream's last: seeks into that
// page land on the exact frame (they once fell back to frame 0, as if the page could not be entered). And a
// clip whose every frame lies on that page, behind the header pages, as the component's writer lays out 25
// frames: seeks land on the exact frame (they once started from the header packets and gave a blank
// picture).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/delivery/delivery_test_support.h"
#include "tests/support/command_output.h"

namespace {

TEST(SinglePageSeek, SeeksInsideTheLastPageLandOnTheExactFrame) {
    // 2 s at 25 frames per second with one key frame; pages of up to 10 s keep frames 1 to 49 together.
    const std::string path = WorkDir() + "/one_page.ogv";
    CommandOutput(
        "ffmpeg -v quiet -nostdin -y -f lavfi -i testsrc=size=64x48:rate=25 -t 2 -c:v libtheora "
        "-q:v 1 -g 100 -page_duration 10000000 -f ogg '" +
        path + "'");
    ComPtr<IOGMFile3> c = OpenComponent(path);
    ASSERT_TRUE(c);
    const std::vector<FrameInfo> all = ReadAllVideo(c.Get());
    ASSERT_EQ(all.size(), 50u);
    for (double target : {1000.0, 1480.0, 1500.0, 1960.0}) {
        SCOPED_TRACE(target);
        ASSERT_EQ(c->Seek(target), S_OK);
        IUnknown* frame = nullptr;
        ASSERT_EQ(c->ReadVideo(&frame), S_OK);
        ASSERT_NE(frame, nullptr);
        const FrameInfo got = Describe(frame);
        frame->Release();
        const auto index = static_cast<std::size_t>(std::floor(target / 40.0));
        EXPECT_EQ(got.md5, all[index].md5);
        EXPECT_DOUBLE_EQ(got.timeStamp, target);
    }
}

TEST(SinglePageSeek, AClipWhollyOnItsLastPageSeeksToEveryPicture) {
    const std::string path = MakeSinglePageTheoraClip("theora_vorbis.ogg", 25, "writer_layout.ogg");
    ASSERT_FALSE(path.empty());
    ComPtr<IOGMFile3> c = OpenComponent(path);
    ASSERT_TRUE(c);
    const std::vector<FrameInfo> all = ReadAllVideo(c.Get());
    ASSERT_EQ(all.size(), 25u);
    for (std::size_t k = 0; k < all.size(); ++k) {
        SCOPED_TRACE(k);
        const SeekedPictures got = SeekAndReadTwo(c.Get(), all[k].timeStamp);
        EXPECT_EQ(got.picture, all[k].md5);
        EXPECT_DOUBLE_EQ(got.time, all[k].timeStamp);
        if (k + 1 < all.size()) {
            EXPECT_EQ(got.nextPicture, all[k + 1].md5);
        }
    }
}

}  // namespace
