#include "delivery/audio_trims.h"

#include <cmath>

#include "ogg_codecs/time_units.h"
#include "ogg_codecs/vorbis_packet_samples.h"

namespace {

// A Vorbis decoder places its samples by the granule positions, and a restarted one gives the samples of a
// packet from the one after it on: one packet's step of the granule before the target is enough.
constexpr auto kVorbisPrerollSamples = static_cast<double>(kVorbisMostSamplesPerPacket);
// OGM audio is placed by where the reader resumes and needs the frames the one at the target depends on:
// the MP3 bit reservoir reaches back over several frames at low rates, AC-3 and MP3 overlap with the frame
// before.
constexpr double kOgmAudioPrerollMs = 250.0;

}  // namespace

AudioTrims TrimsOfTrack(const OgmMediaInfo& info, std::uint32_t track, DWORD sampleRate) {
    AudioTrims trims;
    const double rate = static_cast<double>(sampleRate);
    if (!info.IsAudioVorbis(track)) {
        trims.prerollMs = kOgmAudioPrerollMs;
        return trims;
    }
    // The last granule of a Vorbis stream is its length in samples: the decoder's last block runs past it.
    // The end comes back to whole samples from its time (truncated to 100 ns).
    const double end = std::round(static_cast<double>(info.GetAudioDuration(track)) * rate /
                                  static_cast<double>(kTimeUnitsPerSecond));
    trims.end = end < 9e18 ? static_cast<std::int64_t>(end) : std::int64_t{9'000'000'000'000'000'000};
    trims.prerollMs = kVorbisPrerollSamples * 1000.0 / rate;
    return trims;
}
