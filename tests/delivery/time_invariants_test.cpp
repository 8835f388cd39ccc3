// Damaged granules and foreign packets that real sweeps found stretching or reversing the video's times: one
// wild granule on an early page, two agreeing outlier pages, a text page under the video's serial. Whatever
// the file's numbers say, the pictures keep the times a host can rely on (tests/support/time_invariants.h),
// and the track keeps the length its packets give it.
#include "tests/support/time_invariants.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "ogg_codecs/stream_bounds.h"
#include "tests/delivery/delivery_test_support.h"
#include "tests/ogg_reader/synthetic_ogg.h"

namespace {

constexpr int kFrames = 50;        // 2 s at 25 frames a second
constexpr int kFramesPerPage = 5;  // pages 2 to 11 hold the frames
constexpr std::size_t kFirstDataPage = 2;
constexpr double kTrackMs = kFrames * 40.0;

// An OGM MPEG-4 stream of 50 frames at 25 frames a second, five on a page, granules counting the frame each
// page ends with (as ogmmerge writes them); `damage` may change the written pages, `afterPage` (given the
// last frame written) write more after each page of frames.
std::string VideoFile(const std::string& name, const std::function<void(SyntheticOgg&)>& damage,
                      const std::function<void(SyntheticOgg&, int)>& afterPage = {}) {
    SyntheticOgg o;
    o.Page(1, OgmHeader("video", "XVID", 400000, 1, 24, 160, 120), 0);
    o.Page(1, OgmComment(), 0);
    for (int f = 0; f < kFrames; ++f) {
        o.Packet(1, OgmData(f % 10 == 0, 100, 1, static_cast<std::uint8_t>(f)), f, f == kFrames - 1);
        if (f % kFramesPerPage != kFramesPerPage - 1) continue;
        o.Flush(1);
        if (afterPage) afterPage(o, f);
    }
    damage(o);
    return o.Write(name);
}

void ExpectTimesHold(const std::string& path) {
    ComPtr<IOGMFile3> c = OpenComponent(path);
    ASSERT_TRUE(c);
    ASSERT_EQ(c->put_CompressedVideo(VARIANT_TRUE), S_OK);
    double duration = 0.0;
    c->get_videoDuration(&duration);
    EXPECT_DOUBLE_EQ(duration, kTrackMs);
    EXPECT_EQ(VideoTimesBreak(c.Get()), "");
    for (const double target : {0.0, 20.0, 1000.0, 1960.0, 5000.0}) {
        ASSERT_EQ(c->Seek(target), S_OK);
        EXPECT_EQ(SeekLandingBreak(c.Get(), target), "");
    }
}

TEST(TimeInvariants, OneWildGranuleOnAnyPage) {
    for (std::size_t page = kFirstDataPage; page < kFirstDataPage + kFrames / kFramesPerPage; ++page) {
        for (const std::int64_t wild : {std::numeric_limits<std::int64_t>::max(),
                                        std::numeric_limits<std::int64_t>::max() / 2, std::int64_t{90000}}) {
            SCOPED_TRACE(testing::Message() << "page " << page << " granule " << wild);
            ExpectTimesHold(VideoFile("wild_early.ogm", [&](SyntheticOgg& o) { o.SetGranule(page, wild); }));
        }
    }
}

TEST(TimeInvariants, TwoAgreeingOutlierPages) {
    // 1024 frames on, both pages carrying on from each other: 40 960 ms where the packets give 2 000. The
    // last two pages have no page after them to tell a pause from damage, and stand as a single last page
    // ahead of the stream does.
    for (std::size_t page = kFirstDataPage; page + 2 < kFirstDataPage + kFrames / kFramesPerPage; ++page) {
        SCOPED_TRACE(testing::Message() << "pages " << page << " and " << page + 1);
        ExpectTimesHold(VideoFile("two_outliers.ogm", [&](SyntheticOgg& o) {
            const std::int64_t first =
                static_cast<std::int64_t>(page - kFirstDataPage + 1) * kFramesPerPage - 1;
            o.SetGranule(page, first + 1024);
            o.SetGranule(page + 1, first + kFramesPerPage + 1024);
        }));
    }
}

TEST(TimeInvariants, TextPageUnderTheVideoSerial) {
    // An OGM text packet (a 2-byte length field of 500 ms and its text) on a page of its own between video
    // pages, carrying the text stream's granule in milliseconds, as if its serial had been overwritten.
    const Bytes text = {0x88, 0xF4, 0x01, 'H', 'e', 'l', 'l', 'o'};
    ExpectTimesHold(VideoFile("text_under_video.ogm", [&](SyntheticOgg& o) {
        SyntheticOgg damaged;
        damaged.Page(1, OgmHeader("video", "XVID", 400000, 1, 24, 160, 120), 0);
        damaged.Page(1, OgmComment(), 0);
        for (int f = 0; f < kFrames; ++f) {
            damaged.Packet(1, OgmData(f % 10 == 0, 100, 1, static_cast<std::uint8_t>(f)), f,
                           f == kFrames - 1);
            if (f % kFramesPerPage != kFramesPerPage - 1) continue;
            damaged.Flush(1);
            if (f == 19) damaged.Page(1, text, 800);
        }
        o.bytes = damaged.bytes;
    }));
}

TEST(TimeInvariants, PacketLargerThanAnyFrameIsDamage) {
    // A packet past the largest picture read, on the pages after frame 19: it is dropped as it grows, and the
    // frames around it keep their times.
    const std::string path = VideoFile(
        "oversized_packet.ogm", [](SyntheticOgg&) {},
        [&](SyntheticOgg& o, int frame) {
            if (frame != 19) return;
            o.Packet(1, OgmData(false, static_cast<std::size_t>(StreamBounds::kMaxPacketBytes), 1), 19);
            o.Flush(1, 1 << 16);
        });
    ExpectTimesHold(path);
    ComPtr<IOGMFile3> c = OpenComponent(path);
    ASSERT_TRUE(c);
    ASSERT_EQ(c->put_CompressedVideo(VARIANT_TRUE), S_OK);
    const std::vector<FrameInfo> frames = ReadAllVideo(c.Get());
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(kFrames));
    for (const FrameInfo& f : frames) EXPECT_EQ(f.bytes.size(), 100u);
    std::remove(path.c_str());
}

}  // namespace
