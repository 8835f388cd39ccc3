#include "ogm_writer/bit_stream_handler_theora.h"

#include <cmath>
#include <cstring>

#include "platform/com_ptr.h"

namespace {

// The 5-bit key-frame granule shift of a Theora identification header, or 0 when `packet` is not one.
int ShiftFromIdentification(const ogg_packet& packet) {
    if (packet.bytes < 42 || !packet.packet) return 0;
    const unsigned char* p = packet.packet;
    if (p[0] != 0x80 || std::memcmp(p + 1, "theora", 6) != 0) return 0;
    return ((p[40] * 256 + p[41]) >> 5) & 31;
}

}  // namespace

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
    std::int64_t keyPart = granule >> granuleShift_;
    std::int64_t delta = granule & ((std::int64_t{1} << granuleShift_) - 1);
    double frames = static_cast<double>(keyPart) + static_cast<double>(delta);
    return frames * (1000.0 / frameRate_);
}

std::unique_ptr<ogg::packet> BitStreamHandlerTheora::NextHeaderPacket() {
    if (!HasCodecPrivate() || Remaining() < 2) return nullptr;
    const BYTE* p = ReadPointer();
    std::size_t length = static_cast<std::size_t>(p[0]) << 8 | p[1];
    if (length > Remaining() - 2) return nullptr;
    Advance(2);
    auto packet = MakePacket(ReadPointer(), length);
    Advance(length);
    if (packet && granuleShift_ == 0) granuleShift_ = ShiftFromIdentification(*packet->get());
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
