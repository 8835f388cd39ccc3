#include "ogg_codecs/ogg_codec_stream.h"

#include <limits>

#include "ogg_codecs/codec_stream_openers.h"
#include "ogg_codecs/flac_header.h"
#include "ogg_codecs/granule_time.h"
#include "ogg_codecs/ogm_stream_header.h"
#include "ogg_codecs/opus_header.h"
#include "ogg_codecs/speex_header.h"
#include "ogg_codecs/stream_bounds.h"
#include "ogg_codecs/theora_header.h"
#include "ogg_codecs/video_slots.h"
#include "ogg_codecs/vorbis_identification.h"
#include "ogg_codecs/vorbis_packet_samples.h"
#include "platform/win_media_types.h"

namespace {

std::span<const std::uint8_t> Bytes(const ogg_packet* packet) {
    if (!packet || !packet->packet || packet->bytes <= 0) return {};
    return {packet->packet, static_cast<std::size_t>(packet->bytes)};
}

// Audio codecs whose streams carry the decoder's setup in their first packet and whose packets carry
// nothing but the codec's own bytes: every packet after the headers is data and decodes on its own.
class XiphAudioStream : public OggCodecStream {
  public:
    XiphAudioStream(OggCodec codec, std::uint32_t rate, OggAudioDescription audio, std::size_t headerPackets)
        : OggCodecStream(codec, OggStreamKind::Audio, rate, 1),
          audio(std::move(audio)),
          headerPackets(headerPackets) {}

    std::optional<std::size_t> HeaderPackets() const override { return headerPackets; }
    bool IsHeader(std::size_t number, std::span<const std::uint8_t>) const override {
        return number < headerPackets;
    }
    bool IsKey(std::span<const std::uint8_t>) const override { return true; }
    bool EndTrimmedAtLastGranule() const override { return true; }
    std::optional<OggAudioDescription> Audio() const override { return audio; }

  private:
    OggAudioDescription audio;
    std::size_t headerPackets;
};

class TheoraStream : public OggCodecStream {
  public:
    explicit TheoraStream(const TheoraIdentification& id)
        : OggCodecStream(OggCodec::Theora, OggStreamKind::Video, id.RateNumerator(), id.RateDenominator()),
          shift(id.granuleShift) {}

    std::optional<std::size_t> HeaderPackets() const override { return kTheoraHeaderPackets; }
    // Header packets have the top bit of their first byte set, data packets (an empty one too) clear.
    bool IsHeader(std::size_t, std::span<const std::uint8_t> packet) const override {
        return !packet.empty() && (packet[0] & 0x80) != 0;
    }
    bool IsKey(std::span<const std::uint8_t> packet) const override { return TheoraPacketIsKey(packet); }
    std::optional<std::int64_t> PacketUnits(ogg_packet*) override { return 1; }
    std::size_t HeadersBeforeFirstFrame() const override { return kTheoraHeaderPackets; }
    OggGranuleUnits GranuleEnd(std::int64_t granule, std::int64_t) const override {
        const TheoraGranule split = SplitTheoraGranule(granule, shift);
        return {split.frames, split.key};
    }
    // The key frame's number in the high bits, the frames since it in the low ones; a shift beyond what a
    // 64-bit granule holds is taken as 31, as libtheora's encoder caps it.
    std::int64_t ComposeGranule(std::int64_t keyFrame, std::int64_t since) const override {
        const int s = shift < 0 || shift > 31 ? 31 : shift;
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(keyFrame) << s) | since;
    }

  private:
    int shift;
};

class VorbisStream : public OggCodecStream {
  public:
    VorbisStream(const VorbisIdentification& id, ogg_packet* first)
        : OggCodecStream(OggCodec::Vorbis, OggStreamKind::Audio, static_cast<std::uint64_t>(id.sampleRate),
                         1),
          id(id) {
        samples.TakeHeader(first);
    }

    std::optional<std::size_t> HeaderPackets() const override { return 3; }
    bool IsHeader(std::size_t, std::span<const std::uint8_t> packet) const override {
        return IsVorbisHeader(packet);
    }
    void TakeHeader(ogg_packet* packet) override { samples.TakeHeader(packet); }
    bool IsKey(std::span<const std::uint8_t>) const override { return true; }
    std::optional<std::int64_t> PacketUnits(ogg_packet* packet) override { return samples.Samples(packet); }
    bool LastPacketLongBlock() const override { return samples.LastBlockIsLong(); }
    bool IsSilent(std::span<const std::uint8_t> packet) const override {
        return IsSilentVorbisPacket(packet);
    }
    bool EndTrimmedAtLastGranule() const override { return true; }
    std::optional<OggAudioDescription> Audio() const override {
        return OggAudioDescription{
            WAVE_FORMAT_VORBIS, id.channels, static_cast<std::uint32_t>(id.sampleRate), 16, 0, {}};
    }

  private:
    VorbisIdentification id;
    VorbisPacketSamples samples;
};

// OGM streams: every packet begins with a type byte (data, stream header, comment, further headers), a key
// flag and the size of a length field that counts the units the packet lasts.
class OgmStream : public OggCodecStream {
  public:
    OgmStream(OggCodec codec, OggStreamKind kind, const OgmStreamHeader& header, std::uint64_t numerator,
              std::uint64_t denominator)
        : OggCodecStream(codec, kind, numerator, denominator), header(header) {}

    std::optional<std::size_t> HeaderPackets() const override { return 2; }
    // A packet without its type byte carries nothing and is passed over as a header is.
    bool IsHeader(std::size_t, std::span<const std::uint8_t> packet) const override {
        return packet.empty() || OgmPacketType(packet[0]) != kOgmPacketTypeData;
    }
    bool IsKey(std::span<const std::uint8_t> packet) const override {
        return !packet.empty() && OgmPacketIsKey(packet[0]);
    }
    std::optional<std::int64_t> PacketUnits(ogg_packet* packet) override {
        const std::optional<std::uint64_t> length = OgmPacketLength(Bytes(packet));
        // A video packet lasts at least one frame; its field counts the frames dropped with it.
        if (Kind() == OggStreamKind::Video) return VideoPacketSlots(OggCodec::OgmVideo, length.value_or(0));
        if (!length || *length > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(*length);
    }
    bool FramesPackets() const override { return true; }
    std::optional<std::size_t> FramedPayloadSize(std::span<const std::uint8_t> packet) const override {
        const std::optional<OgmPayload> payload = OgmPacketPayload(packet.data(), packet.size());
        if (!payload) return std::nullopt;
        return payload->size;
    }
    // A video granule numbers the last frame completed from 0; an audio granule stands at the start of the
    // last packet completed.
    OggGranuleUnits GranuleEnd(std::int64_t granule, std::int64_t lastPacketUnits) const override {
        if (Kind() == OggStreamKind::Video) return {SaturatingTimeAdd(granule, 1), false};
        if (Kind() == OggStreamKind::Audio) return {SaturatingTimeAdd(granule, lastPacketUnits), false};
        return {granule, false};
    }
    std::optional<OggAudioDescription> Audio() const override {
        if (Kind() != OggStreamKind::Audio) return std::nullopt;
        // 0 stands for an unknown rate, as does a header without a time unit.
        const double rate = header.timeUnit != 0 ? header.UnitsPerSecond() + 0.5 : 0.0;
        return OggAudioDescription{header.FormatTag(),
                                   header.channels,
                                   static_cast<std::uint32_t>(rate),
                                   header.bitsPerSample,
                                   static_cast<std::uint16_t>(header.blockAlign),
                                   {}};
    }

  private:
    OgmStreamHeader header;
};

std::vector<std::uint8_t> FirstPacket(ogg_packet* first) {
    const std::span<const std::uint8_t> bytes = Bytes(first);
    return {bytes.begin(), bytes.end()};
}

class OpusStream : public XiphAudioStream {
  public:
    OpusStream(const OpusHead& head, ogg_packet* first)
        : XiphAudioStream(OggCodec::Opus, kOpusRate,
                          {WAVE_FORMAT_OPUS, head.channels, kOpusRate, 16, 0, FirstPacket(first)}, 2),
          preSkip(head.preSkip) {}

    std::optional<std::int64_t> PacketUnits(ogg_packet* packet) override {
        // A packet whose TOC names no frames, or more than 120 ms, is malformed: it does not tell.
        const int samples = OpusPacketSamples(Bytes(packet));
        if (samples <= 0) return std::nullopt;
        return samples;
    }
    // RFC 7845: the second packet, after "OpusTags".
    std::optional<CommentHeader> Comments(std::size_t number,
                                          std::span<const std::uint8_t> packet) const override {
        return number == 1 ? ParseOpusTags(packet) : std::nullopt;
    }
    std::int64_t StartTrim() const override { return preSkip; }
    // 80 ms, which RFC 7845 names as what the decoder needs to converge after a seek.
    std::int64_t SeekPreRoll() const override { return kOpusRate / 1000 * 80; }

    // Opus granules count 48 kHz samples whatever rate the encoder was fed.
    static constexpr std::uint32_t kOpusRate = 48000;

  private:
    std::int64_t preSkip;
};

class FlacStream : public XiphAudioStream {
  public:
    FlacStream(const FlacStreamInfo& info, ogg_packet* first)
        : XiphAudioStream(OggCodec::Flac, info.sampleRate,
                          {WAVE_FORMAT_FLAC, info.channels, info.sampleRate, 16, 0, FirstPacket(first)},
                          1 + static_cast<std::size_t>(info.headerPackets)),
          countKnown(info.headerPackets > 0) {}

    // The mapping may leave the count of metadata packets unsaid (0): then they run up to the first frame.
    std::optional<std::size_t> HeaderPackets() const override {
        return countKnown ? XiphAudioStream::HeaderPackets() : std::nullopt;
    }
    bool IsHeader(std::size_t number, std::span<const std::uint8_t> packet) const override {
        return countKnown ? XiphAudioStream::IsHeader(number, packet) : !IsFlacAudioPacket(packet);
    }
    // The VORBIS_COMMENT block, whichever metadata packet after the first carries it.
    std::optional<CommentHeader> Comments(std::size_t number,
                                          std::span<const std::uint8_t> packet) const override {
        if (number == 0) return std::nullopt;
        const std::optional<FlacMetadataBlock> block = ParseFlacMetadataPacket(packet);
        return block ? ParseFlacComments(*block) : std::nullopt;
    }
    std::optional<std::int64_t> PacketUnits(ogg_packet* packet) override {
        const std::optional<std::uint32_t> samples = FlacFrameSamples(Bytes(packet));
        if (!samples) return std::nullopt;
        return *samples;
    }

  private:
    bool countKnown;
};

class SpeexStream : public XiphAudioStream {
  public:
    SpeexStream(const SpeexHeader& h, ogg_packet* first)
        : XiphAudioStream(
              OggCodec::Speex, static_cast<std::uint32_t>(h.rate),
              {WAVE_FORMAT_SPEEX, h.channels, static_cast<std::uint32_t>(h.rate), 16, 0, FirstPacket(first)},
              2 + static_cast<std::size_t>(h.extraHeaders)),
          packetSamples(static_cast<std::int64_t>(h.framesPerPacket) * h.ModeFrameSize()) {}

    // The whole second packet, without a prefix of its own.
    std::optional<CommentHeader> Comments(std::size_t number,
                                          std::span<const std::uint8_t> packet) const override {
        if (number != 1) return std::nullopt;
        return ParseSpeexComments(packet);
    }
    // Every packet holds the header's frames per packet, each of the mode's frame size.
    std::optional<std::int64_t> PacketUnits(ogg_packet*) override { return packetSamples; }

  private:
    std::int64_t packetSamples;
};

}  // namespace

std::optional<CommentHeader> OggCodecStream::Comments(std::size_t,
                                                      std::span<const std::uint8_t> packet) const {
    return ParseCommentHeader(packet);
}

OggGranuleUnits OggCodecStream::GranuleEnd(std::int64_t granule, std::int64_t) const {
    return {granule, false};
}

std::optional<std::int64_t> OggCodecStream::UnitsToTime(std::int64_t units) const {
    std::int64_t played = 0;
    if (__builtin_sub_overflow(units, StartTrim(), &played)) return std::nullopt;
    if (played >= 0) return ExactUnitsToTime(played, rateNumerator, rateDenominator);
    // Trimmed units lie before time 0.
    const std::optional<std::int64_t> before = ExactUnitsToTime(-played, rateNumerator, rateDenominator);
    if (!before) return std::nullopt;
    return -*before;
}

std::int64_t OggCodecStream::ComposeGranule(std::int64_t keyFrame, std::int64_t since) const {
    return SaturatingTimeAdd(keyFrame, since);
}

std::unique_ptr<OggCodecStream> OpenTheoraStream(ogg_packet* first) {
    const std::optional<TheoraIdentification> id = ParseTheoraIdentification(Bytes(first));
    if (!id) return nullptr;  // a header too short for its fields
    auto stream = std::make_unique<TheoraStream>(*id);
    // A version other than the released format, a picture or a frame size no decoder can hold, or a frame
    // rate no recording uses (a 0 term included).
    if (!id->SupportedVersion() || !StreamBounds::PictureInRange(id->pictureWidth, id->pictureHeight) ||
        !StreamBounds::PictureInRange(id->codedWidth, id->codedHeight) ||
        !StreamBounds::FrameRateInRange(id->frameRateNumerator, id->frameRateDenominator))
        stream->SetOutOfBounds();
    return stream;
}

std::unique_ptr<OggCodecStream> OpenVorbisStream(ogg_packet* first) {
    // A header libvorbis rejects (no channels, no rate) leaves nothing to decode.
    const std::optional<VorbisIdentification> id = ParseVorbisIdentification(first);
    if (!id) return nullptr;
    auto stream = std::make_unique<VorbisStream>(*id, first);
    if (!StreamBounds::AudioInRange(id->channels, id->sampleRate)) stream->SetOutOfBounds();
    return stream;
}

std::unique_ptr<OggCodecStream> OpenOgmStream(ogg_packet* first) {
    const std::optional<OgmStreamHeader> h = OgmStreamHeader::Parse(Bytes(first));
    if (!h) return nullptr;
    std::uint64_t numerator = 0, denominator = 0;
    if (!h->ExactUnitsPerSecond(&numerator, &denominator)) numerator = denominator = 0;
    if (h->IsType("video")) {
        // The frame rate and the frame length (the time unit) each within what recordings use, and a
        // picture size a decoder can hold. A time unit of 0 names no rate at all: nothing could time the
        // frames.
        const bool rateOk = h->timeUnit > 0 && StreamBounds::FrameRateInRange(h->UnitsPerSecond()) &&
                            StreamBounds::FrameRateInRange(static_cast<std::uint64_t>(kTimeUnitsPerSecond),
                                                           static_cast<std::uint64_t>(h->timeUnit));
        auto stream =
            std::make_unique<OgmStream>(OggCodec::OgmVideo, OggStreamKind::Video, *h, numerator, denominator);
        if (!rateOk || !StreamBounds::PictureInRange(h->width, h->height)) stream->SetOutOfBounds();
        return stream;
    }
    if (h->IsType("audio")) {
        const double rate = h->timeUnit != 0 ? h->UnitsPerSecond() + 0.5 : 0.0;
        const bool rateOk =
            rate == 0.0 || (rate >= 0.0 && rate < static_cast<double>(StreamBounds::kMaxSampleRate + 1));
        const auto wholeRate = rateOk ? static_cast<std::int64_t>(rate) : std::int64_t{0};
        auto stream =
            std::make_unique<OgmStream>(OggCodec::OgmAudio, OggStreamKind::Audio, *h,
                                        static_cast<std::uint64_t>(wholeRate), wholeRate > 0 ? 1 : 0);
        if (!rateOk || !StreamBounds::AudioInRange(h->channels, wholeRate) ||
            !StreamBounds::BitsPerSampleInRange(h->bitsPerSample))
            stream->SetOutOfBounds();
        return stream;
    }
    if (h->IsType("text"))
        return std::make_unique<OgmStream>(OggCodec::OgmText, OggStreamKind::Text, *h, numerator,
                                           denominator);
    return nullptr;
}

std::unique_ptr<OggCodecStream> OpenOpusStream(ogg_packet* first) {
    const std::optional<OpusHead> head = ParseOpusHead(Bytes(first));
    if (!head) return nullptr;
    return std::make_unique<OpusStream>(*head, first);
}

std::unique_ptr<OggCodecStream> OpenFlacStream(ogg_packet* first) {
    const std::optional<FlacStreamInfo> info = ParseFlacMappingPacket(Bytes(first));
    if (!info) return nullptr;
    auto stream = std::make_unique<FlacStream>(*info, first);
    if (!StreamBounds::AudioInRange(info->channels, info->sampleRate)) stream->SetOutOfBounds();
    return stream;
}

std::unique_ptr<OggCodecStream> OpenSpeexStream(ogg_packet* first) {
    const std::optional<SpeexHeader> h = ParseSpeexHeader(Bytes(first));
    if (!h) return nullptr;
    auto stream = std::make_unique<SpeexStream>(*h, first);
    if (!StreamBounds::AudioInRange(h->channels, h->rate)) stream->SetOutOfBounds();
    return stream;
}

std::unique_ptr<OggCodecStream> TheoraCodecStream(const TheoraIdentification& id) {
    return std::make_unique<TheoraStream>(id);
}

std::unique_ptr<OggCodecStream> OpenOggCodecStream(ogg_packet* first) {
    const OggCodecRow& row = IdentifyOggCodec(Bytes(first));
    std::unique_ptr<OggCodecStream> stream = row.open ? row.open(first) : nullptr;
    if (stream && !stream->InBounds()) stream.reset();
    return stream;
}
