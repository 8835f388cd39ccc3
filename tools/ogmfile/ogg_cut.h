// A lossless cut of an Ogg Theora/Vorbis file: the header pages copied as they are, then the packets of the
// range paged anew with the source's granule positions, so the cut keeps its start time as oggz-chop's does.
// Theora starts at the key frame at or before the start and ends with the last picture that starts before
// the end. Vorbis keeps whole packets: it starts at the packet boundary at or before the start (the packet
// before it is kept too and gives no samples; its granule is where the first kept sample lies), and ends to
// the sample, its last page's granule position cutting the last packet at the end.
#pragma once

#include <string>

class OutputFile;

struct CutResult {
    long videoFrames = 0;
    long audioPackets = 0;
};

// `fromMs` < `toMs`. Throws ToolError for a file it cannot cut (OGM streams, headers sharing a page with
// data, nothing in the range).
CutResult CutOgg(const std::string& path, OutputFile& out, double fromMs, double toMs);
