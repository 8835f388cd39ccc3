#include "ogg_reader/ogm_media_info.h"

#include <limits>

void OgmDurationAccumulator::Update(std::uint64_t t, double rate, std::uint64_t timeScale,
                                    std::uint64_t unitsPerSecond) {
    const bool jumpRuleApplies = lastTime >= kJumpRuleAfterSeconds * unitsPerSecond;
    if (t < lastTime || (jumpRuleApplies && t / 5 > lastTime)) {
        // A restart or a wild jump: continue from where the duration was, one step on.
        double step = rate > 0.0 ? 1000.0 / rate * static_cast<double>(timeScale) : 0.0;
        double next = static_cast<double>(duration) + step;
        constexpr double kLimit = 18446744073709549568.0;  // largest double below 2^64
        durationBase =
            !(next < kLimit) ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(next);
        durationAnchor = t;
    }
    duration = durationBase - durationAnchor + t;
    lastTime = t;
}

std::uint32_t OgmMediaInfo::AddAudioTrack() {
    audioTracks.emplace_back();
    return static_cast<std::uint32_t>(audioTracks.size() - 1);
}

std::uint32_t OgmMediaInfo::AddTextTrack() {
    textTracks.emplace_back();
    return static_cast<std::uint32_t>(textTracks.size() - 1);
}
