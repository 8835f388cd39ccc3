// What the packets and granules of one logical stream mean, as its codec defines them: the object a codec
// row makes from the stream's first packet. The reader, the writer and the tool ask it instead of testing a
// codec's magic or bits themselves; state that only the stream's headers settle (Vorbis block sizes, the
// Theora key-frame shift, FLAC's count of metadata packets) lives in it.
#pragma once

#include <ogg/ogg.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "ogg_codecs/comment_header.h"
#include "ogg_codecs/ogg_codec.h"

// What a stream delivers to a host.
enum class OggStreamKind { Video, Audio, Text };

// The audio a stream describes in its identification header, in the terms of a wave format.
struct OggAudioDescription {
    std::uint32_t formatTag = 0;
    int channels = 0;
    std::uint32_t sampleRate = 0;  // 0: the header leaves it unknown (OGM audio only)
    int bitsPerSample = 0;
    std::uint32_t blockAlign = 0;  // bytes per block as the header gives it; 0 when it gives none
    // The bytes a decoder of the format is set up with: the first header packet for the Xiph codecs that
    // the media library decodes from it (Opus, FLAC, Speex); empty for the others.
    std::vector<std::uint8_t> codecPrivate;
};

// Where a granule position puts a stream: the granule units (frames or samples) up to the end of the
// packet it marks, and whether that packet is a key frame (Theora's split granules say so).
struct OggGranuleUnits {
    std::int64_t units;
    bool key;
};

class OggCodecStream {
  public:
    virtual ~OggCodecStream() = default;

    OggCodec Codec() const { return codec; }
    OggStreamKind Kind() const { return kind; }

    // How many header packets begin the stream, the first one included; nothing when only the packets
    // themselves tell (FLAC without a header count: IsHeader answers by content).
    virtual std::optional<std::size_t> HeaderPackets() const = 0;
    // Whether packet `number` (from 0) of the stream, holding `packet`, is a header rather than data.
    virtual bool IsHeader(std::size_t number, std::span<const std::uint8_t> packet) const = 0;
    // Takes a header packet, in stream order after the first, for the state the later packets need.
    virtual void TakeHeader(ogg_packet* /*packet*/) {}
    // The vendor and entries of the stream's comment header when header packet `number` (from 0), holding
    // `packet`, is that header; nothing for any other packet. Vorbis, Theora and OGM streams mark it with
    // their prefix; Opus, FLAC and Speex keep it where their mappings put it.
    virtual std::optional<CommentHeader> Comments(std::size_t number,
                                                  std::span<const std::uint8_t> packet) const;
    // Whether a data packet can be decoded without the ones before it.
    virtual bool IsKey(std::span<const std::uint8_t> packet) const = 0;
    // The granule units a data packet covers; nothing when it does not tell (an OGM packet without a length
    // field, a Vorbis packet before the setup header). Vorbis counts depend on the packet before, so the
    // packets must come in stream order.
    virtual std::optional<std::int64_t> PacketUnits(ogg_packet* packet) = 0;
    // Whether the last packet PacketUnits took is a long block of a stream with two block sizes (Vorbis).
    virtual bool LastPacketLongBlock() const { return false; }
    // Whether a data packet decodes to silence whatever the setup (Vorbis's one-byte packets).
    virtual bool IsSilent(std::span<const std::uint8_t> /*packet*/) const { return false; }
    // Whether the codec wraps each data packet in a frame of its own (OGM: a type byte and a length field)
    // rather than storing the codec's packets as they are.
    virtual bool FramesPackets() const { return false; }
    // The size of the payload a codec that frames its packets (OGM: a type byte and a length field) carries
    // in a data packet; nothing for codecs whose packets are their own bytes, or a framing cut short.
    virtual std::optional<std::size_t> FramedPayloadSize(std::span<const std::uint8_t> /*packet*/) const {
        return std::nullopt;
    }

    // Granule units per second as a fraction; 0/0 when the stream gives no rate.
    std::uint64_t RateNumerator() const { return rateNumerator; }
    std::uint64_t RateDenominator() const { return rateDenominator; }
    // The units a granule position stands for, up to the end of the packet it marks. `lastPacketUnits`:
    // what that packet covers, for codecs whose granule marks its start (OGM audio).
    virtual OggGranuleUnits GranuleEnd(std::int64_t granule, std::int64_t lastPacketUnits) const;
    // The start and end of `units` (from the stream's first unit, trimmed units included) in 100-ns units of
    // presentation time: the units trimmed at the start come before time 0. Nothing without a rate, or
    // beyond the 64-bit range.
    std::optional<std::int64_t> UnitsToTime(std::int64_t units) const;
    // The granule the writer gives a packet: `keyFrame` the number of the last key frame (from 0), `since`
    // the frames after it up to this packet (Theora's split); the other codecs count `keyFrame + since`.
    virtual std::int64_t ComposeGranule(std::int64_t keyFrame, std::int64_t since) const;

    // How many of the stream's first packets are headers that come before its first frame, so that no page
    // granule counts them (Theora's three); 0 where the pages time every packet, headers included (OGM).
    virtual std::size_t HeadersBeforeFirstFrame() const { return 0; }
    // Units decoded at the start that are not part of the stream (Opus's pre-skip).
    virtual std::int64_t StartTrim() const { return 0; }
    // Units a decoder must decode before a seek target to give it exactly (Opus: 80 ms).
    virtual std::int64_t SeekPreRoll() const { return 0; }
    // The stream's last granule is where it ends: a decoder's last packet is cut there (Vorbis, Opus, FLAC).
    virtual bool EndTrimmedAtLastGranule() const { return false; }

    // The audio the identification header describes; nothing for a stream of another kind.
    virtual std::optional<OggAudioDescription> Audio() const { return std::nullopt; }

    // Whether the identification header lies within StreamBounds: a stream outside them describes nothing
    // anyone recorded and is not read.
    bool InBounds() const { return inBounds; }
    void SetOutOfBounds() { inBounds = false; }

  protected:
    OggCodecStream(OggCodec codec, OggStreamKind kind, std::uint64_t rateNumerator,
                   std::uint64_t rateDenominator)
        : codec(codec), kind(kind), rateNumerator(rateNumerator), rateDenominator(rateDenominator) {}

  private:
    OggCodec codec;
    OggStreamKind kind;
    std::uint64_t rateNumerator;
    std::uint64_t rateDenominator;
    bool inBounds = true;
};

// The stream object of the readable codec whose first packet is `first`: identified, its identification
// header parsed and checked against StreamBounds. Nothing for a codec only recognised to skip it, or for a
// header that is malformed or describes a stream no recording has (the row's opener alone gives the latter,
// marked as out of bounds).
std::unique_ptr<OggCodecStream> OpenOggCodecStream(ogg_packet* first);

struct TheoraIdentification;
// The Theora stream object of an identification header as it stands, without the bounds a reader needs:
// for the writer, which numbers and times the frames of whatever header it is given.
std::unique_ptr<OggCodecStream> TheoraCodecStream(const TheoraIdentification& id);
