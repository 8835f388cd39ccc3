// The cues of an OGM text track as the stored packets give them. A text page's granule position is the start,
// in milliseconds, of the last packet completed on it; a packet lasts the milliseconds of its length field,
// so a packet before another on the same page starts where the one before it ends. Packets that hold no
// text (the empty ones that clear the screen between subtitles) are not cues, but they keep the clock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class OgmStreamReader;

struct TextCue {
    double startMs = 0.0;
    double durationMs = 0.0;  // 0 when the packet has no length field
    std::string text;         // the stored bytes up to the first zero byte
    // Where the packet after it starts, an empty one included; none for the stream's last packet. A cue
    // without a length field is shown until then.
    std::optional<double> nextStartMs;
};

// Reads `reader` (a reader of its own on the text stream, at its start) to its end.
std::vector<TextCue> ReadTextCues(OgmStreamReader& reader);
