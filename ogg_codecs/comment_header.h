// The comment header of Vorbis, Theora and OGM streams: a vendor string and a list of "NAME=value" entries
// (LANGUAGE=English, TITLE=...), each a 32-bit little-endian length and that many bytes. Vorbis and OGM
// streams put it in a packet that starts with 0x03 "vorbis", Theora in one that starts with 0x81 "theora";
// Opus (after "OpusTags"), FLAC (its VORBIS_COMMENT block) and Speex (the whole second packet) carry the
// same fields behind prefixes of their own.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct CommentHeader {
    std::string vendor;
    std::vector<std::string> comments;  // as stored (UTF-8 by convention), in stored order

    // The value of the first entry whose name equals `name` ignoring ASCII case; none when there is none.
    std::optional<std::string> Find(std::string_view name) const;
};

// Whether `packet` is a comment header packet (either prefix).
bool IsCommentHeader(std::span<const std::uint8_t> packet);

// The header a comment packet holds. A packet with another prefix gives none; lengths that run past the end
// of the packet end the list there, so a damaged header gives the entries that are whole.
std::optional<CommentHeader> ParseCommentHeader(std::span<const std::uint8_t> packet);

// The vendor string and entries laid out from the start of `fields` (what follows a codec's prefix), read as
// far as they are whole.
CommentHeader ParseCommentFields(std::span<const std::uint8_t> fields);
// `packet` with its list of entries replaced by `comments`: the prefix, the vendor string and whatever
// follows the list (Vorbis's framing bit) stay as they are. None when `packet` is no comment header or its
// list is not whole, or an entry is too long for its 32-bit length.
std::optional<std::vector<std::uint8_t>> ReplaceComments(std::span<const std::uint8_t> packet,
                                                         const std::vector<std::string>& comments);
