#include "ogm_writer/bit_stream_handler_theora.h"

#include <cmath>

#include "media_objects/codec_private_layouts.h"
#include "ogg_codecs/theora_header.h"
#include "platform/com_ptr.h"

void BitStreamHandlerTheora::Reset() {
    BitStreamHandlerBase::Reset();
    keyFrameNumber_ = 0;
    framesSinceKeyFrame_ = 0;
    granuleShift_ = 0;
}

double BitStreamHandlerTheora::GranuleToTime(std::int64_t granule) const {
    // Without a usable rate there is no time to give (the rate comes from a format that may not have one).
    if (!(frameRate_ > 0.0) || !std::isfinite(frameRate_))
        return BitStreamHandlerBase::GranuleToTime(granule);
    const auto frames = static_cast<double>(SplitTheoraGranule(granule, granuleShift_).frames);
    return frames * (1000.0 / frameRate_);
}

std::unique_ptr<ogg::packet> BitStreamHandlerTheora::NextHeaderPacket() {
    if (!HasCodecPrivate()) return nullptr;
    std::span<const std::uint8_t> entry;
    const std::size_t used = codec_private::ReadEntry({ReadPointer(), Remaining()}, &entry);
    if (used == 0) return nullptr;
    auto packet = MakePacket(entry.data(), entry.size());
    Advance(used);
    if (packet && granuleShift_ == 0) {
        // The key-frame shift comes from the identification header; other packets leave it.
        if (const auto id = ParseTheoraIdentification(entry)) granuleShift_ = id->granuleShift;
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
    if (granuleShift_ < 0 || granuleShift_ > 31) granuleShift_ = 31;
    (*packet)->granulepos =
        static_cast<std::int64_t>(keyFrameNumber_) << granuleShift_ | framesSinceKeyFrame_;
    return packet;
}
