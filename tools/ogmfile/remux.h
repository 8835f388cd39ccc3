// The remux: the Theora and Vorbis packets of a file copied into a new Ogg file without decoding them. One
// component reads them in compressed mode; another, whose streams are set up by its encoders from the
// source's formats, takes them in compressed mode. Packets only decode with the setup headers they were
// coded for, so the encoders' headers are compared with the source's before anything is written. The
// subcommand, the tests and the benchmark all run this one copy.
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
// copied (not Theora/Vorbis, headers the encoders cannot give) or written; nothing is written when the copy
// is refused.
RemuxResult Remux(const ComponentHost& host, const std::string& inPath, const std::string& outPath,
                  RemuxStreams streams = {});
