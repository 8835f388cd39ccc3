#include "ogm_writer/bit_stream_handler_theora.h"

#include <optional>

#include "media_objects/codec_private_layouts.h"
#include "ogg_codecs/ogg_codec_stream.h"
#include "ogg_codecs/theora_header.h"
#include "ogg_codecs/time_units.h"
#include "platform/com_ptr.h"

void BitStreamHandlerTheora::Reset() {
    BitStreamHandlerBase::Reset();
    keyFrameNumber_ = 0;
    framesSinceKeyFrame_ = 0;
    granuleShift_ = 0;
    theora_.reset();
}

double BitStreamHandlerTheora::GranuleToTime(std::int64_t granule) const {
    // Without an identification header there is no time to give.
    const std::optional<std::int64_t> time =
        theora_ ? theora_->UnitsToTime(theora_->GranuleEnd(granule, 0).units) : std::nullopt;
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
    if (packet && !theora_) {
        // The key-frame shift and the frame rate come from the identification header; other packets leave
        // them. A header without a rate is timed at 15 per second.
        if (const auto id = ParseTheoraIdentification(entry)) {
            granuleShift_ = id->granuleShift;
            theora_ = TheoraCodecStream(*id);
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
        keyFrameNumber_ += framesSinceKeyFrame_ + 1;
        framesSinceKeyFrame_ = 0;
    } else {
        ++framesSinceKeyFrame_;
    }
    // Before an identification header the frames are numbered as with a shift of 0.
    (*packet)->granulepos = theora_ ? theora_->ComposeGranule(keyFrameNumber_, framesSinceKeyFrame_)
                                    : std::int64_t{keyFrameNumber_} | framesSinceKeyFrame_;
    return packet;
}
