#include "ogm_writer/bit_stream_handler_vorbis.h"

#include <algorithm>
#include <cmath>
#include <new>

double BitStreamHandlerVorbis::GranuleToTime(std::int64_t granule) const {
    if (sampleRate_ <= 0) return BitStreamHandlerBase::GranuleToTime(granule);
    return static_cast<double>(granule) * 1000.0 / sampleRate_;
}

bool BitStreamHandlerVorbis::SetCodecPrivate(const BYTE* bytes, std::size_t length) {
    bool copied = BitStreamHandlerBase::SetCodecPrivate(bytes, length);
    headers_.clear();
    if (!copied) return false;

    const BYTE* start = ReadPointer();
    if (Remaining() < 1 || start[0] != 2) return false;
    Advance(1);
    std::size_t sizes[2] = {0, 0};
    for (std::size_t& size : sizes) {
        for (;;) {
            // A size byte must be followed by at least one more byte.
            if (Remaining() < 2) return false;
            BYTE b = *ReadPointer();
            Advance(1);
            size += b;
            if (b < 255) break;
        }
    }
    try {
        for (std::size_t size : sizes) {
            if (size > Remaining()) {
                headers_.clear();
                return false;
            }
            headers_.emplace_back(static_cast<std::size_t>(ReadPointer() - start), size);
            Advance(size);
        }
        headers_.emplace_back(static_cast<std::size_t>(ReadPointer() - start), Remaining());
        Advance(Remaining());
    } catch (const std::bad_alloc&) {
        headers_.clear();
        return false;
    }
    return true;
}

std::unique_ptr<ogg::packet> BitStreamHandlerVorbis::NextHeaderPacket() {
    if (PacketCount() >= headers_.size()) return nullptr;
    // Packets point into the copy, so they are located from its start rather than the read position.
    auto [offset, size] = headers_[PacketCount()];
    return MakePacket(CodecPrivateStart() + offset, size);
}

std::unique_ptr<ogg::packet> BitStreamHandlerVorbis::MakeDataPacket(IKrellMediaData* media) {
    auto packet = BitStreamHandlerBase::MakeDataPacket(media);
    if (!packet) return nullptr;
    // Rounded, not truncated: a time stamp that stands for a whole sample count comes back from the
    // millisecond conversion a hair below it about one time in fifteen at 44,100 Hz.
    double granule = std::round(sampleRate_ * LastTimeStamp() / 1000.0);
    // Time stamps or rates far beyond any real stream must not overflow the conversion.
    constexpr double kLimit = 9.0e18;
    if (std::isnan(granule)) granule = 0.0;
    (*packet)->granulepos = static_cast<std::int64_t>(std::clamp(granule, -kLimit, kLimit));
    return packet;
}
