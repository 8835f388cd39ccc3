/*
 * Walks the stream once with a running clock, `end`, which each packet moves on whether or not it
 * becomes a cue.
 */
#include "delivery/text_cues.h"

#include <algorithm>

#include "ogg_codecs/ogm_stream_header.h"
#include "ogg_reader/ogm_stream_reader.h"

std::vector<TextCue> ReadTextCues(OgmStreamReader& reader) {
    std::vector<TextCue> cues;
    double end = 0.0;              // where the packet before ends
    bool lastPacketIsCue = false;  // the packet before is the last of `cues`
    for (;;) {
        const BYTE* data = nullptr;
        bool key = false, got = false;
        const std::uint32_t size = reader.ReadPacket(&data, &key, &got);
        if (!got) break;
        const double length = static_cast<double>(OgmPacketLength(reader.RawPacket()).value_or(0));
        const std::int64_t granule = reader.LastPageGranule();
        // No packet waiting means this one is the last completed on its page, so the granule
        // resets the clock: granule 2000 and length 300 make the next page's first of two packets
        // start at 2300.
        const double start = !reader.PacketWaiting() && granule >= 0 ? static_cast<double>(granule) : end;
        end = start + length;
        // Done before the empty checks below, so a clearing packet also ends the cue.
        if (lastPacketIsCue) cues.back().nextStartMs = start;
        lastPacketIsCue = false;
        if (size == 0 || !data) continue;
        const auto* bytes = reinterpret_cast<const char*>(data);
        const std::string text(bytes, std::find(bytes, bytes + size, '\0'));
        if (text.empty()) continue;
        cues.push_back(TextCue{start, length, text, std::nullopt});
        lastPacketIsCue = true;
    }
    return cues;
}
