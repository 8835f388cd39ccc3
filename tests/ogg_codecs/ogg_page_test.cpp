/*
 * Compares the page view, the probe and the builder with libogg, over whole fixture files and on
 * picked pages that are whole, cut short or damaged. libogg's sync layer first says where each
 * page lies, and the code under test then gets the bytes from that offset. A page that parses is
 * built again from its own fields, lacing and body, so reading and writing check each other. The
 * libogg pages point into the sync state's buffer, so their bodies can be read only until that
 * state is cleared.
 */
#include "ogg_codecs/ogg_page.h"

#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <string>
#include <vector>

#include "ogg_codecs/ogg_page_builder.h"
#include "ogg_codecs/ogg_page_probe.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every page libogg's sync layer finds in `file`, with its offset in the file.
struct LiboggPage {
    std::size_t offset;
    // Holds pointers into the sync state's buffer, not copies; the two lengths stay usable after
    // ogg_sync_clear, the pointers do not.
    ogg_page page;
};
// The whole file goes into libogg in one write, since a later ogg_sync_buffer call could move the
// buffer and leave the pages already collected dangling. The caller initialises `sync` before and
// clears it when done with the page bodies.
std::vector<LiboggPage> LiboggPages(Bytes& file, ogg_sync_state& sync) {
    std::vector<LiboggPage> pages;
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(file.size()));
    std::copy(file.begin(), file.end(), buffer);
    ogg_sync_wrote(&sync, static_cast<long>(file.size()));
    std::size_t at = 0;
    ogg_page page;
    long r;
    // The return is a page's length, or minus the bytes skipped, or 0 when libogg wants more data;
    // with the whole file written, 0 means the end.
    while ((r = ogg_sync_pageseek(&sync, &page)) != 0) {
        if (r > 0) pages.push_back({at, page});
        // Skipped bytes count too, or later offsets would drift: after a return of -300 and then
        // 85, the page is recorded at 300 and the search goes on at 385.
        at += static_cast<std::size_t>(r > 0 ? r : -r);
    }
    return pages;
}

bool IsOggFixture(const std::filesystem::path& path) {
    const std::string ext = path.extension().string();
    return ext == ".ogg" || ext == ".ogm" || ext == ".oga" || ext == ".opus" || ext == ".spx";
}

// The view reads every page of every fixture as libogg does, and the builder writes each one again byte for
// byte from the fields, lacing and body the view gives.
TEST(OggPageView, ReadsAndRebuildsEveryFixturePageAsLiboggDoes) {
    std::size_t pages = 0;
    for (const auto& entry : std::filesystem::directory_iterator(KRELL_FIXTURE_DIR)) {
        if (!IsOggFixture(entry.path())) continue;
        Bytes file = ReadFile(entry.path());
        ogg_sync_state sync;
        ogg_sync_init(&sync);
        for (auto& [offset, page] : LiboggPages(file, sync)) {
            SCOPED_TRACE(entry.path().filename().string() + " at " + std::to_string(offset));
            const std::optional<OggPageView> view =
                OggPageView::At({file.data() + offset, file.size() - offset});
            ASSERT_TRUE(view);
            EXPECT_EQ(view->Version(), ogg_page_version(&page));
            EXPECT_EQ(view->Continued(), ogg_page_continued(&page) != 0);
            EXPECT_EQ(view->BeginsStream(), ogg_page_bos(&page) != 0);
            EXPECT_EQ(view->EndsStream(), ogg_page_eos(&page) != 0);
            EXPECT_EQ(view->Granule(), ogg_page_granulepos(&page));
            EXPECT_EQ(static_cast<int>(view->Serial()), ogg_page_serialno(&page));
            EXPECT_EQ(static_cast<long>(view->Sequence()), ogg_page_pageno(&page));
            EXPECT_EQ(view->PacketsEnded(), ogg_page_packets(&page));
            // Both sizes are asserted, not just expected: the body comparison below reads as many
            // bytes from libogg's page as the view claims to have.
            ASSERT_EQ(view->HeaderSize(), static_cast<std::size_t>(page.header_len));
            ASSERT_EQ(view->BodySize(), static_cast<std::size_t>(page.body_len));
            EXPECT_TRUE(std::equal(view->Body().begin(), view->Body().end(), page.body));
            EXPECT_TRUE(view->ChecksumValid());
            const OggPageProbe probe = ProbeOggPage(file.data() + offset, file.size() - offset);
            EXPECT_EQ(probe.kind, OggPageProbe::Kind::Page);
            EXPECT_EQ(probe.length, view->PageSize());

            // The packet pieces tile the body.
            const std::vector<OggPagePacket> packets = view->Packets();
            std::size_t next = 0;
            for (const OggPagePacket& p : packets) {
                EXPECT_EQ(p.offset, next);
                next += p.size;
            }
            EXPECT_EQ(next, view->BodySize());

            const Bytes rebuilt = BuildOggPage(view->Fields(), view->Lacing(), view->Body());
            // With both ends given, std::equal also fails on a different length, so a rebuilt page
            // that is merely a prefix does not pass.
            EXPECT_TRUE(
                std::equal(rebuilt.begin(), rebuilt.end(), view->Bytes().begin(), view->Bytes().end()));
            ++pages;
        }
        ogg_sync_clear(&sync);
    }
    // Without a floor, a fixture folder with no Ogg files would pass with nothing compared.
    EXPECT_GT(pages, 500u);
}

// The pages of ogm_xvid_big_keyframe.ogm: a first key frame of 137 930 bytes over pages 2 to 4.
struct PageCase {
    const char* name;
    std::size_t page;              // the page's number in the file
    std::size_t keep;              // bytes of the page kept (0: all of it)
    bool damage;                   // a body byte flipped
    OggPageFraming::Kind framing;  // what FrameOggPage tells
    // While the fixed header is cut this is 27, while the lacing is cut it is the header's size,
    // and after that the whole page: for page 4, 27, then 27 + 39 = 66, then 66 + 9376 = 9442.
    std::size_t need;              // and how many bytes it needs
    OggPageProbe::Kind probe;      // what the probe makes of it
    std::uint8_t flags;
    // Compared for the damaged page too, as the flipped byte lies in the body and leaves the
    // header's fields alone.
    std::int64_t granule;
    std::vector<OggPagePacket> packets;  // for a whole page: the first and the last piece
};

TEST(OggPageView, RealPages) {
    Bytes file = ReadFile(std::filesystem::path(KRELL_FIXTURE_DIR) / "ogm_xvid_big_keyframe.ogm");
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    const std::vector<LiboggPage> pages = LiboggPages(file, sync);
    ogg_sync_clear(&sync);
    ASSERT_EQ(pages.size(), 8u);
    using F = OggPageFraming::Kind;
    using P = OggPageProbe::Kind;
    const PageCase cases[] = {
        {"beginning of stream", 0, 0, false, F::Whole, 85, P::Page, kOggPageBeginsStream, 0, {{0, 57, true}}},
        // The largest page there is: 255 lacing values of 255, no packet ends on it.
        {"lacing of 255s",
         3,
         0,
         false,
         F::Whole,
         kOggPageLargestSize,
         P::Page,
         kOggPageContinued,
         -1,
         {{0, 255 * 255, false}}},
        {"continued",
         4,
         0,
         false,
         F::Whole,
         9442,
         P::Page,
         kOggPageContinued,
         3,
         {{0, 7881, true}, {8840, 536, true}}},
        {"end of stream",
         7,
         0,
         false,
         F::Whole,
         3136,
         P::Page,
         kOggPageEndsStream,
         24,
         {{0, 590, true}, {2483, 611, true}}},
        {"cut short in the body", 4, 9441, false, F::Short, 9442, P::NeedMore, 0, 0, {}},
        {"cut short in the lacing", 4, 40, false, F::Short, 27 + 39, P::NeedMore, 0, 0, {}},
        {"cut short in the fixed header", 4, 26, false, F::Short, 27, P::NeedMore, 0, 0, {}},
        {"wrong checksum", 5, 0, true, F::Whole, 4364, P::NotPage, 0, 11, {}},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t offset = pages[c.page].offset;
        const std::size_t whole =
            static_cast<std::size_t>(pages[c.page].page.header_len + pages[c.page].page.body_len);
        Bytes bytes(file.begin() + static_cast<std::ptrdiff_t>(offset),
                    file.begin() + static_cast<std::ptrdiff_t>(offset + (c.keep ? c.keep : whole)));
        // The middle of page 5 is byte 2182 of 4364, well past the 282 bytes a header can take at
        // most, so the framing still comes out whole and the checksum alone is wrong.
        if (c.damage) bytes[bytes.size() / 2] ^= 0x40;

        const OggPageFraming framing = FrameOggPage(bytes);
        EXPECT_EQ(framing.kind, c.framing);
        EXPECT_EQ(framing.need, c.need);
        EXPECT_EQ(ProbeOggPage(bytes.data(), bytes.size()).kind, c.probe);
        const std::optional<OggPageView> view = OggPageView::At(bytes);
        ASSERT_EQ(view.has_value(), c.framing == F::Whole);
        // A header whole in the bytes is read without its body.
        EXPECT_EQ(OggPageHeader::At(bytes).has_value(), bytes.size() >= std::size_t{27} + file[offset + 26]);
        if (!view) continue;
        EXPECT_EQ(view->ChecksumValid(), !c.damage);
        EXPECT_EQ(view->Granule(), c.granule);
        // The damaged case lists no packets, and front() on its empty vector would be undefined.
        if (c.damage) continue;
        EXPECT_EQ(view->Flags(), c.flags);
        const std::vector<OggPagePacket> packets = view->Packets();
        ASSERT_FALSE(packets.empty());
        EXPECT_EQ(packets.front(), c.packets.front());
        EXPECT_EQ(packets.back(), c.packets.back());
        EXPECT_EQ(view->LastPacketGoesOn(), !c.packets.back().ends);
        EXPECT_EQ(view->AsOggPage().body_len, static_cast<long>(view->BodySize()));
    }
}

// The start of a page without the capture pattern, and the serial number of one whose header is cut.
TEST(OggPageView, CapturePatternAndSerialOfACutHeader) {
    Bytes file = ReadFile(std::filesystem::path(KRELL_FIXTURE_DIR) / "theora_vorbis.ogg");
    ASSERT_GT(file.size(), 200u);
    const std::uint32_t serial = OggPageHeader::At(file)->Serial();
    // The serial number takes bytes 14 to 17, so 18 bytes are the fewest that hold it.
    EXPECT_EQ(SerialAtOggPageStart({file.data(), 18}), serial);
    EXPECT_EQ(SerialAtOggPageStart({file.data(), 17}), std::nullopt);
    EXPECT_EQ(SerialAtOggPageStart({file.data() + 1, 30}), std::nullopt);
    const OggPageFraming shifted = FrameOggPage({file.data() + 1, 100});
    EXPECT_EQ(shifted.kind, OggPageFraming::Kind::NotPage);
    EXPECT_EQ(shifted.need, 27u);
    const std::size_t second = OggPageView::At(file)->PageSize();
    // Starting one byte in passes over the first page's own capture pattern; adding 1 turns the
    // index within the span back into a file offset.
    EXPECT_EQ(FindOggCapture({file.data() + 1, file.size() - 1}) + 1, second);
    // When nothing is found the result is the length of the span, here 3.
    EXPECT_EQ(FindOggCapture({file.data() + 1, 3}), 3u);
}

}  // namespace
