#include "ogg_reader/stream_header_checks.h"

#include <span>

#include "ogg_codecs/stream_bounds.h"
#include "ogg_codecs/theora_header.h"
#include "ogg_codecs/time_units.h"
#include "ogg_codecs/vorbis_identification.h"

namespace {

std::span<const std::uint8_t> Bytes(const ogg_packet& packet) {
    return {packet.packet, static_cast<std::size_t>(packet.bytes > 0 ? packet.bytes : 0)};
}

// A side of 0 names no picture; a negative height is a picture stored top down (PictureInRange).
std::optional<OgmSkipReason> PictureFault(std::int64_t width, std::int64_t height) {
    if (width == 0 || height == 0) return OgmSkipReason::NoPictureSize;
    if (!StreamBounds::PictureInRange(width, height)) return OgmSkipReason::PictureOutOfRange;
    return std::nullopt;
}

std::optional<OgmSkipReason> OgmVideoFault(const OgmStreamHeader& h) {
    // The frame rate is samples per unit over the time unit; the frame length (the time unit) on its own
    // must be within range too, as the frames are timed by it.
    if (h.timeUnit == 0 || h.samplesPerUnit == 0) return OgmSkipReason::NoFrameRate;
    if (h.timeUnit < 0 || !StreamBounds::FrameRateInRange(h.UnitsPerSecond()) ||
        !StreamBounds::FrameRateInRange(static_cast<std::uint64_t>(kTimeUnitsPerSecond),
                                        static_cast<std::uint64_t>(h.timeUnit)))
        return OgmSkipReason::FrameRateOutOfRange;
    return PictureFault(h.width, h.height);
}

std::optional<OgmSkipReason> TheoraFault(std::span<const std::uint8_t> packet) {
    const std::optional<TheoraIdentification> id = ParseTheoraIdentification(packet);
    if (!id) return OgmSkipReason::HeaderCutShort;
    // Alpha versions before the released format stall the threaded decoder.
    if (!id->SupportedVersion()) return OgmSkipReason::VersionNotRead;
    // The decoders allocate by the coded frame, whatever the picture inside it.
    if (auto fault = PictureFault(id->pictureWidth, id->pictureHeight)) return fault;
    if (auto fault = PictureFault(id->codedWidth, id->codedHeight)) return fault;
    if (!id->HasFrameRate()) return OgmSkipReason::NoFrameRate;
    if (!StreamBounds::FrameRateInRange(id->frameRateNumerator, id->frameRateDenominator))
        return OgmSkipReason::FrameRateOutOfRange;
    return std::nullopt;
}

std::optional<OgmSkipReason> OgmAudioFault(const OgmStreamHeader& h) {
    // Without channels no format can be published that the decoded samples match, and PCM and ADPCM blocks
    // are sized by them; without a rate nothing can time the samples.
    if (h.channels == 0) return OgmSkipReason::NoChannels;
    if (h.timeUnit == 0 || h.samplesPerUnit == 0) return OgmSkipReason::NoSampleRate;
    const double rate = h.UnitsPerSecond() + 0.5;
    const bool rateOk = rate >= 0.0 && rate < static_cast<double>(StreamBounds::kMaxSampleRate + 1);
    if (!rateOk || !StreamBounds::AudioInRange(h.channels, OgmAudioSampleRate(h)) ||
        !StreamBounds::BitsPerSampleInRange(h.bitsPerSample))
        return OgmSkipReason::AudioOutOfRange;
    return std::nullopt;
}

std::optional<OgmSkipReason> VorbisFault(ogg_packet* packet) {
    const std::optional<VorbisIdentification> stored = ReadStoredVorbisIdentification(Bytes(*packet));
    if (!stored) return OgmSkipReason::HeaderCutShort;
    if (stored->channels == 0) return OgmSkipReason::NoChannels;
    if (stored->sampleRate == 0) return OgmSkipReason::NoSampleRate;
    const std::optional<VorbisIdentification> vi = ParseVorbisIdentification(packet);
    if (!vi) return OgmSkipReason::HeaderRefused;
    if (!StreamBounds::AudioInRange(vi->channels, vi->sampleRate)) return OgmSkipReason::AudioOutOfRange;
    return std::nullopt;
}

}  // namespace

std::optional<OgmSkipReason> StreamHeaderFault(OggCodec codec, ogg_packet* packet) {
    switch (codec) {
        case OggCodec::Vorbis:
            return VorbisFault(packet);
        case OggCodec::Theora:
            return TheoraFault(Bytes(*packet));
        case OggCodec::OgmVideo:
        case OggCodec::OgmAudio: {
            const std::optional<OgmStreamHeader> h = OgmStreamHeader::Parse(Bytes(*packet));
            if (!h) return OgmSkipReason::HeaderCutShort;
            return codec == OggCodec::OgmVideo ? OgmVideoFault(*h) : OgmAudioFault(*h);
        }
        case OggCodec::OgmText:
            return std::nullopt;
        case OggCodec::Opus:
        case OggCodec::Flac:
        case OggCodec::Speex:
            return std::nullopt;  // their rows check the header as they open the stream
        default:
            return OgmSkipReason::KindNotRead;
    }
}

std::int64_t OgmAudioSampleRate(const OgmStreamHeader& header) {
    return static_cast<std::int64_t>(header.UnitsPerSecond() + 0.5);
}
