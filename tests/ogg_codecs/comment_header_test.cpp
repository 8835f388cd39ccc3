// The comment header of Vorbis, OGM and Theora streams: the entries read, and damaged headers read as far as
// they are whole.
#include "ogg_codecs/comment_header.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

void PutString(std::vector<std::uint8_t>& out, const std::string& text) {
    const auto n = static_cast<std::uint32_t>(text.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    out.insert(out.end(), text.begin(), text.end());
}

// A comment packet with `prefix` (0x03 "vorbis" or 0x81 "theora"), a vendor, `count` as the stored count and
// the entries.
std::vector<std::uint8_t> CommentPacket(const std::string& prefix, std::uint32_t count,
                                        const std::vector<std::string>& entries) {
    std::vector<std::uint8_t> packet(prefix.begin(), prefix.end());
    PutString(packet, "vendor 1.0");
    for (int i = 0; i < 4; ++i) packet.push_back(static_cast<std::uint8_t>(count >> (8 * i)));
    for (const std::string& entry : entries) PutString(packet, entry);
    packet.push_back(1);  // framing bit
    return packet;
}

TEST(CommentHeader, ReadsEntriesOfBothPrefixesAndFindsNamesIgnoringCase) {
    for (const std::string& prefix : {std::string("\x03vorbis"), std::string("\x81theora")}) {
        const auto packet =
            CommentPacket(prefix, 3, {"language=English", "TITLE=Fish & chips", "TITLE=second"});
        ASSERT_TRUE(IsCommentHeader(packet));
        const std::optional<CommentHeader> header = ParseCommentHeader(packet);
        ASSERT_TRUE(header);
        EXPECT_EQ(header->vendor, "vendor 1.0");
        EXPECT_EQ(header->comments.size(), 3u);
        EXPECT_EQ(header->Find("LANGUAGE"), "English");
        EXPECT_EQ(header->Find("title"), "Fish & chips");  // the first of two
        EXPECT_EQ(header->Find("ENCODER"), std::nullopt);
    }
}

TEST(CommentHeader, DamagedHeadersGiveTheWholeEntries) {
    auto truncated = CommentPacket("\x03vorbis", 2, {"LANGUAGE=German", "TITLE=cut off here"});
    truncated.resize(truncated.size() - 8);
    auto hugeLength = CommentPacket("\x03vorbis", 1, {"LANGUAGE=German"});
    hugeLength[7 + 4 + 10 + 4] = 0xFF;  // the entry's length runs far past the end
    hugeLength[7 + 4 + 10 + 4 + 3] = 0xFF;
    const struct {
        const char* name;
        std::vector<std::uint8_t> packet;
        std::size_t entries;
    } cases[] = {
        {"the count claims four billion entries", CommentPacket("\x03vorbis", 0xFFFFFFFF, {"A=1"}), 1},
        {"the second entry is cut", truncated, 1},
        {"an entry longer than the packet", hugeLength, 0},
        {"only the prefix", std::vector<std::uint8_t>{0x03, 'v', 'o', 'r', 'b', 'i', 's'}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<CommentHeader> header = ParseCommentHeader(c.packet);
        ASSERT_TRUE(header);
        EXPECT_EQ(header->comments.size(), c.entries);
    }
    const std::vector<std::uint8_t> identification{0x01, 'v', 'o', 'r', 'b', 'i', 's', 0, 0, 0, 0};
    EXPECT_FALSE(IsCommentHeader(identification));
    EXPECT_FALSE(ParseCommentHeader(identification));
}

}  // namespace
