/*
 * Reads and rewrites the vendor string and entry list of comment packets. Both paths move a cursor
 * through the packet with one string reader, which checks a length against the bytes left before
 * it copies. They part ways on damage: parsing keeps the entries read so far, while rewriting
 * gives up, since it must know where the old list ends to keep the bytes behind it.
 */
#include "ogg_codecs/comment_header.h"

#include <cstring>

namespace {

constexpr std::size_t kPrefixSize = 7;  // the type byte and six letters

// `name` needs at least six characters. The size test comes first so that a short packet is never
// read past its end.
bool HasPrefix(std::span<const std::uint8_t> packet, std::uint8_t type, const char* name) {
    return packet.size() >= kPrefixSize && packet[0] == type && std::memcmp(packet.data() + 1, name, 6) == 0;
}

std::uint32_t ReadLe32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Reads a length-prefixed string at `*pos`; false (and `*pos` unchanged) when it does not fit.
bool ReadString(std::span<const std::uint8_t> packet, std::size_t* pos, std::string* out) {
    // Needs `*pos` at or before the packet's end, or the subtraction wraps; each successful read
    // keeps it so.
    if (packet.size() - *pos < 4) return false;
    const std::uint32_t length = ReadLe32(packet.data() + *pos);
    // Subtracting avoids a sum that could wrap where size_t has 32 bits. With 10 bytes left, a
    // length of 6 fits and 7 does not.
    if (length > packet.size() - *pos - 4) return false;
    const auto* start = reinterpret_cast<const char*>(packet.data() + *pos + 4);
    out->assign(start, length);
    *pos += 4 + static_cast<std::size_t>(length);
    return true;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Folds ASCII letters only, whatever the locale, so UTF-8 bytes compare as they are.
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> CommentHeader::Find(std::string_view name) const {
    for (const std::string& entry : comments) {
        const std::size_t equals = entry.find('=');
        // The first '=' ends the name: "TITLE=a=b" gives "a=b". An entry without one is passed
        // over.
        if (equals != std::string::npos &&
            EqualsIgnoringCase(std::string_view(entry).substr(0, equals), name))
            return entry.substr(equals + 1);
    }
    return std::nullopt;
}

bool IsCommentHeader(std::span<const std::uint8_t> packet) {
    return HasPrefix(packet, 0x03, "vorbis") || HasPrefix(packet, 0x81, "theora");
}

std::optional<CommentHeader> ParseCommentHeader(std::span<const std::uint8_t> packet) {
    if (!IsCommentHeader(packet)) return std::nullopt;
    return ParseCommentFields(packet.subspan(kPrefixSize));
}

CommentHeader ParseCommentFields(std::span<const std::uint8_t> packet) {
    CommentHeader header;
    std::size_t pos = 0;
    if (!ReadString(packet, &pos, &header.vendor)) return header;
    if (packet.size() - pos < 4) return header;
    const std::uint32_t count = ReadLe32(packet.data() + pos);
    pos += 4;
    // The count comes from the file: entries are read while they fit, never reserved up front.
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string entry;
        // Even an empty entry uses up 4 bytes, so the packet's size limits the loop however large
        // the count.
        if (!ReadString(packet, &pos, &entry)) break;
        header.comments.push_back(std::move(entry));
    }
    return header;
}

std::optional<std::vector<std::uint8_t>> ReplaceComments(std::span<const std::uint8_t> packet,
                                                         const std::vector<std::string>& comments) {
    if (!IsCommentHeader(packet)) return std::nullopt;
    std::size_t pos = kPrefixSize;
    std::string text;
    if (!ReadString(packet, &pos, &text)) return std::nullopt;
    // Marks the count field, where the kept front part ends and the new list begins.
    const std::size_t listStart = pos;
    if (packet.size() - pos < 4) return std::nullopt;
    const std::uint32_t count = ReadLe32(packet.data() + pos);
    pos += 4;
    // The old entries are read only to bring `pos` to the first byte after the list.
    for (std::uint32_t i = 0; i < count; ++i)
        if (!ReadString(packet, &pos, &text)) return std::nullopt;

    auto appendLe32 = [](std::vector<std::uint8_t>* out, std::size_t value) {
        // Lowest byte first: 258 becomes 02 01 00 00.
        for (int shift = 0; shift < 32; shift += 8) out->push_back(static_cast<std::uint8_t>(value >> shift));
    };
    std::vector<std::uint8_t> rebuilt(packet.begin(),
                                      packet.begin() + static_cast<std::ptrdiff_t>(listStart));
    if (comments.size() > 0xFFFFFFFFu) return std::nullopt;
    appendLe32(&rebuilt, comments.size());
    for (const std::string& entry : comments) {
        if (entry.size() > 0xFFFFFFFFu) return std::nullopt;
        appendLe32(&rebuilt, entry.size());
        rebuilt.insert(rebuilt.end(), entry.begin(), entry.end());
    }
    rebuilt.insert(rebuilt.end(), packet.begin() + static_cast<std::ptrdiff_t>(pos), packet.end());
    return rebuilt;
}
