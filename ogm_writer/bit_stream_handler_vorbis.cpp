#include "ogm_writer/bit_stream_handler_vorbis.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>

#include "media_objects/codec_private_layouts.h"
#include "ogg_codecs/granule_time.h"
#include "ogg_codecs/time_units.h"

double BitStreamHandlerVorbis::GranuleToTime(std::int64_t granule) const {
    if (sampleRate_ <= 0) return BitStreamHandlerBase::GranuleToTime(granule);
    const std::optional<std::int64_t> time =
        ExactUnitsToTime(granule, static_cast<std::uint64_t>(sampleRate_), 1);
    if (!time) return BitStreamHandlerBase::GranuleToTime(granule);
    return static_cast<double>(*time) / static_cast<double>(kTimeUnitsPerMillisecond);
}

bool BitStreamHandlerVorbis::SetCodecPrivate(const BYTE* bytes, std::size_t length) {
    bool copied = BitStreamHandlerBase::SetCodecPrivate(bytes, length);
    headers_.clear();
    if (!copied) return false;

    const BYTE* start = ReadPointer();
    codec_private::XiphPackets packets;
    // The lacing must be followed by at least one byte of the packets.
    if (!codec_private::SplitXiphLaced({start, Remaining()}, &packets) ||
        packets[0].size() + packets[1].size() + packets[2].size() == 0)
        return false;
    try {
        for (const std::span<const std::uint8_t>& packet : packets)
            headers_.emplace_back(static_cast<std::size_t>(packet.data() - start), packet.size());
    } catch (const std::bad_alloc&) {
        headers_.clear();
        return false;
    }
    Advance(Remaining());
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
