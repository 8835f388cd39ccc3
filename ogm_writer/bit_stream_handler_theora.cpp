/*
 * Cuts Theora header packets from the codec block and gives each frame a granule position built
 * from two running counters. Headers must be taken before data packets, because the identification
 * header supplies both the shift that packs the counters and the rate that times them. Reset
 * clears counters and header values together, so a new stream starts from nothing.
 */
#include "ogm_writer/bit_stream_handler_theora.h"

#include <optional>

#include "media_objects/codec_private_layouts.h"
#include "ogg_codecs/granule_time.h"
#include "ogg_codecs/theora_header.h"
#include "ogg_codecs/time_units.h"
#include "platform/com_ptr.h"

void BitStreamHandlerTheora::Reset() {
    BitStreamHandlerBase::Reset();
    keyFrameNumber_ = 0;
    framesSinceKeyFrame_ = 0;
    granuleShift_ = 0;
    rateNumerator_ = rateDenominator_ = 0;
}

double BitStreamHandlerTheora::GranuleToTime(std::int64_t granule) const {
    const std::optional<std::int64_t> time =
        ExactUnitsToTime(SplitTheoraGranule(granule, granuleShift_).frames, rateNumerator_, rateDenominator_);
    // Without an identification header there is no time to give.
    if (!time) return BitStreamHandlerBase::GranuleToTime(granule);
    return static_cast<double>(*time) / static_cast<double>(kTimeUnitsPerMillisecond);
}

std::unique_ptr<ogg::packet> BitStreamHandlerTheora::NextHeaderPacket() {
    if (!HasCodecPrivate()) return nullptr;
    std::span<const std::uint8_t> entry;
    const std::size_t used = codec_private::ReadEntry({ReadPointer(), Remaining()}, &entry);
    if (used == 0) return nullptr;
    auto packet = MakePacket(entry.data(), entry.size());
    Advance(used);
    if (packet && rateNumerator_ == 0) {
        // The key-frame shift and the frame rate come from the identification header; other packets leave
        // them. A header without a rate is timed at 15 per second, as the reader times it.
        if (const auto id = ParseTheoraIdentification(entry)) {
            granuleShift_ = id->granuleShift;
            rateNumerator_ = id->RateNumerator();
            rateDenominator_ = id->RateDenominator();
        }
    }
    return packet;
}

std::unique_ptr<ogg::packet> BitStreamHandlerTheora::MakeDataPacket(IKrellMediaData* media) {
    auto packet = BitStreamHandlerBase::MakeDataPacket(media);
    if (!packet) return nullptr;
    auto frame = QueryAs<IKrellCompressedVideoFrame>(media);
    VARIANT_BOOL key = VARIANT_FALSE;
    if (!frame || FAILED(frame->get_IsKeyFrame(&key))) return nullptr;
    if (key != VARIANT_FALSE) {
        // Key frames are numbered by their place among all frames, counting from 1. For key,
        // delta, delta, key the pairs are (1,0), (1,1), (1,2) and, from 1 + 2 + 1, (4,0); with a
        // shift of 6 the last two become 66 and 256.
        keyFrameNumber_ += framesSinceKeyFrame_ + 1;
        framesSinceKeyFrame_ = 0;
    } else {
        ++framesSinceKeyFrame_;
    }
    // A 32-bit number shifted by at most 31 fills 63 bits, so the position never turns negative.
    if (granuleShift_ < 0 || granuleShift_ > 31) granuleShift_ = 31;
    (*packet)->granulepos =
        static_cast<std::int64_t>(keyFrameNumber_) << granuleShift_ | framesSinceKeyFrame_;
    return packet;
}
