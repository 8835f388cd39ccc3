/*
 * Carries a stream's duration across timestamp restarts and jumps by re-basing it, and appends
 * track records to the catalogue.
 */
#include "ogg_reader/ogm_media_info.h"

#include <limits>

#include "ogg_codecs/granule_time.h"

void OgmDurationAccumulator::Update(std::uint64_t t, std::uint64_t step, std::uint64_t unitsPerSecond) {
    const bool restart = t < lastTime;
    const bool jump = IsJump(lastTime, t, unitsPerSecond);
    if (restart || jump) {
        // Continue from where the duration was, one step on.
        if (__builtin_add_overflow(duration, step, &durationBase))
            durationBase = std::numeric_limits<std::uint64_t>::max();
        durationAnchor = t;
    }
    // Unsigned wraparound cancels out when the anchor exceeds the base. After duration 1000, a
    // restart at 0 with step 40 gives 1040, and t = 40 then gives 1080.
    duration = durationBase - durationAnchor + t;
    lastTime = t;
}

void OgmAudioTrackInfo::UpdateDuration(std::uint64_t t) {
    timing.Update(t, static_cast<std::uint64_t>(ClampedUnitsToTime(1, sampleRate, 1)), kTimeUnitsPerSecond);
}

// Appending can move the records, so pointers from GetAudioTrack do not survive it.
std::uint32_t OgmMediaInfo::AddAudioTrack() {
    audioTracks.emplace_back();
    return static_cast<std::uint32_t>(audioTracks.size() - 1);
}

std::uint32_t OgmMediaInfo::AddTextTrack() {
    textTracks.emplace_back();
    return static_cast<std::uint32_t>(textTracks.size() - 1);
}
