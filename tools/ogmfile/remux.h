// The remux: the Theora and Vorbis packets of a file copied into a new Ogg file without decoding them. One
// component reads them in compressed mode; another takes them in compressed mode, its streams set up from
// formats that carry the source's own header packets, since packets only decode with the headers they were
// coded for. Files of any Theora or Vorbis encoder copy this way. The subcommand, the tests and the
// benchmark all run this one copy.
#pragma once

#include <cstdint>
#include <string>

#include "tools/ogmfile/component_host.h"

struct RemuxResult {
    long frames = 0;
    long audioPackets = 0;
};

// Which streams a remux copies: the video (when the file has one) and one audio track (when the file has
// it; -1 for none).
struct RemuxStreams {
    bool video = true;
    LONG audioTrack = 0;
};

// Copies the video and the first audio track of `inPath` (or the streams named) into `outPath` (any name
// the component writes, such as /dev/stdout). Throws ToolError with the reason when the file cannot be
// copied (not Theora/Vorbis, headers missing) or written; nothing is written when the copy
// is refused.
RemuxResult Remux(const ComponentHost& host, const std::string& inPath, const std::string& outPath,
                  RemuxStreams streams = {});
