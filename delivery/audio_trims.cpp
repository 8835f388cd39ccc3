#include "delivery/audio_trims.h"

#include <algorithm>
#include <cmath>

#include "ogg_codecs/speex_header.h"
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
// Opus, FLAC and Speex decoders restarted before a target give its samples as the decode from the start does
// only once their state has converged, which takes far longer than the codecs' own pre-roll says (Opus: 80
// ms). Measured from a page start before the target: ffmpeg's Opus (32 kbit/s) still differs by up to 576
// steps after 80 ms and by 1 after 300 ms; opusenc's at 16 kbit/s by 22 after a second; speexenc's wide
// band by 1 344 after 200 ms and 7 after a second; all of them by 2 at most from 1.5 s on. FLAC frames
// stand alone. Two seconds decode in a few milliseconds.
constexpr double kPacketAudioPrerollMs = 2000.0;

}  // namespace

AudioTrims TrimsOfTrack(const OgmMediaInfo& info, std::uint32_t track, DWORD sampleRate) {
    AudioTrims trims;
    const double rate = static_cast<double>(sampleRate);
    if (DecodedInWholePackets(info, track)) {
        // The catalogue counts these in samples of the track's granules, which are the decoded samples
        // (Opus's granules count 48 kHz samples, the rate its decoder gives).
        const OgmAudioTrackInfo& record = *info.GetAudioTrack(track);
        trims.leadIn = LeadInOf(record.GetStartTrim(), record.GetCodecPrivate());
        trims.start = record.GetStartSample();
        // Speex granules count the encoder's input, which the decoded samples lag by the codec's delay.
        if (const std::optional<SpeexHeader> speex = ParseSpeexHeader(record.GetCodecPrivate()))
            trims.decoderDelay = speex->DecoderLookahead();
        // A chained track ends where its last link does.
        trims.end = record.GetEndSample();
        trims.prerollMs =
            std::max(static_cast<double>(record.GetSeekPreRoll()) * 1000.0 / rate, kPacketAudioPrerollMs);
        return trims;
    }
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

std::int64_t LeadInOf(std::int64_t startTrim, std::span<const std::uint8_t> codecPrivate) {
    const std::optional<SpeexHeader> speex = ParseSpeexHeader(codecPrivate);
    return speex ? startTrim + speex->EncoderLookahead() + speex->DecoderLookahead() : startTrim;
}

bool DecodedInWholePackets(const OgmMediaInfo& info, std::uint32_t track) {
    const OgmAudioTrackInfo* record = info.GetAudioTrack(track);
    return record && !record->GetCodecPrivate().empty();
}
