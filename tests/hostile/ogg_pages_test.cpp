// The page model the fuzz mutator and the hostile sweep share: a real file splits into pages and joins back
// into the same bytes, checksums included; changed fields give pages libogg accepts; junk stays junk.
#include "fuzz/ogg_structure/ogg_pages.h"

#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <fstream>
#include <iterator>

#include "tests/support/component_calls.h"

namespace {

OggBytes ReadFixture(const std::string& name) {
    // The stream is not checked: a fixture that cannot be opened reads as an empty byte string,
    // and it is left to the tests' own expectations to notice.
    std::ifstream in(Fixture(name), std::ios::binary);
    return OggBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The pages libogg's synchroniser accepts in `bytes` (checksum included).
std::size_t PagesAccepted(const OggBytes& bytes) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), buffer);
    ogg_sync_wrote(&sync, static_cast<long>(bytes.size()));
    std::size_t pages = 0;
    ogg_page page;
    // ogg_sync_pageout returns 1 for a page, -1 when it had to skip bytes, and 0 when it needs
    // more data. The loop goes on past -1, so junk between pages is not counted but does not end
    // the count either. The whole input is already in the buffer, so 0 means the end.
    for (int r; (r = ogg_sync_pageout(&sync, &page)) != 0;) pages += r > 0 ? 1 : 0;
    ogg_sync_clear(&sync);
    return pages;
}

TEST(OggPages, RealFilesSplitAndJoinToTheSameBytes) {
    for (const char* name : {"ogm_xvid_mp3_vorbis_two_srt.ogm", "theora_vorbis.ogg", "vorbis_chained.ogg"}) {
        const OggBytes bytes = ReadFixture(name);
        const OggFileLayout layout = OggFileLayout::Split(bytes.data(), bytes.size());
        // Equal counts mean that no chunk is junk, so in these files a chunk's index is also its
        // page number.
        EXPECT_EQ(layout.PageCount(), layout.chunks.size()) << name;
        EXPECT_EQ(layout.PageCount(), PagesAccepted(bytes)) << name;
        EXPECT_TRUE(layout.Join() == bytes) << name;
    }
}

TEST(OggPages, ChangedFieldsAndPacketsGiveValidPagesAndJunkStaysBetweenThem) {
    const OggBytes bytes = ReadFixture("theora_vorbis.ogg");
    OggFileLayout layout = OggFileLayout::Split(bytes.data(), bytes.size());
    const std::size_t pages = layout.PageCount();
    ASSERT_GT(pages, 4u);
    layout.Page(2).granule = -1;
    layout.Page(3).serial = 0xFFFFFFFF;
    OggPageRecord& p = layout.Page(4);
    ASSERT_FALSE(p.Packets().empty());
    // 600 bytes are laced as 255 + 255 + 90, so the new packet needs three segment table entries
    // and the page's header has to change along with its body.
    ASSERT_TRUE(p.ReplacePacket(0, OggBytes(600, 0x42)));
    EXPECT_EQ(p.Packets()[0].size, 600u);
    OggChunk junk;
    // The capture pattern alone, far short of the 27 bytes of a page header, must not be taken for
    // a page.
    junk.junk = {'O', 'g', 'g', 'S', 0, 0, 0};
    layout.chunks.insert(layout.chunks.begin() + 3, junk);

    const OggBytes joined = layout.Join();
    EXPECT_EQ(PagesAccepted(joined), pages);
    OggFileLayout again = OggFileLayout::Split(joined.data(), joined.size());
    // Page() counts pages only, so the old page 3 keeps its number although the junk now sits at
    // chunk 3.
    ASSERT_EQ(again.PageCount(), pages);
    EXPECT_EQ(again.Page(2).granule, -1);
    EXPECT_EQ(again.Page(3).serial, 0xFFFFFFFFu);
    EXPECT_TRUE(again.Page(4).body == layout.Page(4).body);
    EXPECT_FALSE(again.chunks[3].isPage);
}

TEST(OggPages, IdentificationHeaderFieldsAreFoundAndWritten) {
    const OggBytes bytes = ReadFixture("theora_vorbis.ogg");
    OggFileLayout layout = OggFileLayout::Split(bytes.data(), bytes.size());
    // Without these counts the test would pass if no field were found at all.
    int theora = 0, vorbis = 0;
    for (std::size_t n = 0; n < layout.PageCount(); ++n) {
        // A reference, so that WriteField changes the page in the layout and not a copy.
        OggBytes& body = layout.Page(n).body;
        for (const StreamHeaderField& field : HeaderFieldsOf(body)) {
            if (std::string(field.name) == "picture width") {
                EXPECT_EQ(ReadField(body, field), 160u);  // the fixture's picture is 160x120
                ++theora;
            }
            if (std::string(field.name) == "sample rate") {
                EXPECT_EQ(ReadField(body, field), 44100u);
                WriteField(body, field, 0x7FFFFFFF);
                // The rate follows the packet type (1 byte), "vorbis" (6), the version (4) and the
                // channel count (1), so it starts at byte 12. It is little-endian: 0x7FFFFFFF is
                // stored as FF FF FF 7F.
                EXPECT_EQ(body[12], 0xFF);
                EXPECT_EQ(body[15], 0x7F);
                ++vorbis;
            }
        }
    }
    EXPECT_EQ(theora, 1);
    EXPECT_EQ(vorbis, 1);
}

}  // namespace
