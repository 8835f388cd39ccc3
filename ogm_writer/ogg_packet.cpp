/*
 * Manages the data pointer inside an ogg_packet: each change of data goes through Release first,
 * and owned_ decides whether the old bytes are freed.
 */
#include "ogm_writer/ogg_packet.h"

#include <cstdlib>
#include <cstring>

namespace ogg {

packet::packet() {
    std::memset(&op_, 0, sizeof op_);
}

packet::~packet() {
    if (owned_) ogg_packet_clear(&op_);
}

void packet::Release() {
    if (owned_) std::free(op_.packet);
    owned_ = false;
    // Only pointer and length are cleared; the packet's other fields, such as its granule
    // position, keep their values.
    op_.packet = nullptr;
    op_.bytes = 0;
}

bool packet::Assign(const unsigned char* data, std::size_t size) {
    Release();
    if (!data || size == 0) return true;
    auto* copy = static_cast<unsigned char*>(std::malloc(size));
    if (!copy) return false;
    std::memcpy(copy, data, size);
    op_.packet = copy;
    op_.bytes = static_cast<long>(size);
    owned_ = true;
    return true;
}

void packet::Refer(const unsigned char* data, std::size_t size) {
    Release();
    if (!data || size == 0) return;
    op_.packet = const_cast<unsigned char*>(data);
    op_.bytes = static_cast<long>(size);
}

}  // namespace ogg
