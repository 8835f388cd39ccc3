/*
 * Holds the state that codec handlers share: a copy of the codec block with its read position, a
 * packet counter and the last usable time stamp. Setting the codec block resets all of it, so that
 * comes before any packet is made. Header and data packets both pass through Number, giving one
 * sequence across the stream.
 */
#include "ogm_writer/bit_stream_handler_base.h"

#include <new>

void BitStreamHandlerBase::Reset() {
    codecPrivate_.clear();
    codecPrivate_.shrink_to_fit();
    readPosition_ = 0;
    packetCount_ = 0;
    lastTimeStamp_ = 0.0;
}

double BitStreamHandlerBase::GranuleToTime(std::int64_t) const {
    return -1.0;
}

bool BitStreamHandlerBase::SetCodecPrivate(const BYTE* bytes, std::size_t length) {
    Reset();
    if (!bytes || length == 0) return false;
    try {
        codecPrivate_.assign(bytes, bytes + length);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

std::unique_ptr<ogg::packet> BitStreamHandlerBase::NextHeaderPacket() {
    return nullptr;
}

std::unique_ptr<ogg::packet> BitStreamHandlerBase::MakePacket(const BYTE* data, std::size_t size) {
    std::unique_ptr<ogg::packet> p(new (std::nothrow) ogg::packet);
    if (!p || !p->Assign(data, size)) return nullptr;
    // Numbered only after the copy succeeds, so a failed allocation uses up no packet number.
    Number(*p);
    return p;
}

void BitStreamHandlerBase::Number(ogg::packet& packet) {
    packet->b_o_s = packetCount_ == 0 ? 1 : 0;
    packet->packetno = packetCount_;
    ++packetCount_;
}

std::unique_ptr<ogg::packet> BitStreamHandlerBase::MakeDataPacket(IKrellMediaData* media) {
    if (!media) return nullptr;
    BYTE* buffer = nullptr;
    LONG size = 0;
    if (FAILED(media->get_Buffer(&buffer))) buffer = nullptr;
    if (!buffer || FAILED(media->get_BufferSize(&size)) || size < 0) size = 0;
    std::unique_ptr<ogg::packet> p(new (std::nothrow) ogg::packet);
    if (!p) return nullptr;
    p->Refer(buffer, static_cast<std::size_t>(size));
    Number(*p);

    // A missing or unreadable stamp stays at -1 and leaves the remembered one alone: after 40.0,
    // an unstamped packet still finds 40.0.
    double stamp = -1.0;
    VARIANT_BOOL valid = VARIANT_FALSE;
    if (SUCCEEDED(media->get_TimeStampValid(&valid)) && valid != VARIANT_FALSE &&
        FAILED(media->get_TimeStamp(&stamp)))
        stamp = -1.0;
    if (stamp >= 0.0) lastTimeStamp_ = stamp;
    return p;
}
