// The comment header of an Ogg file's tagged stream, read and replaced without touching anything else. The
// tagged stream is the first Vorbis stream of the file, else its first Theora or OGM stream (as vorbiscomment
// edits the Vorbis stream). A rewrite copies every page of the other streams and every data page of the
// tagged one byte for byte (granule positions kept), only renumbered when the header takes another number of
// pages; the tagged stream's comment and later header packets are paged anew.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class OutputFile;

struct StreamComments {
    std::uint32_t serial = 0;
    std::string codec;  // "Vorbis", "Theora", "OGM video", ...
    std::string vendor;
    std::vector<std::string> comments;  // "NAME=value", as stored
};

// The tagged stream's comment header; throws ToolError when the file has none or cannot be read.
StreamComments ReadStreamComments(const std::string& path);

// Writes `path` to `out` with the tagged stream's entries replaced by `comments`; throws ToolError.
void RewriteComments(const std::string& path, OutputFile& out, const std::vector<std::string>& comments);
