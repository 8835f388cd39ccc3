#include "ogm_writer/ogg_packet.h"

#include <cstdlib>
#include <cstring>

namespace ogg {

packet::packet() {
    std::memset(&op_, 0, sizeof op_);
}

packet::~packet() {
    ogg_packet_clear(&op_);
}

bool packet::Assign(const unsigned char* data, std::size_t size) {
    std::free(op_.packet);
    op_.packet = nullptr;
    op_.bytes = 0;
    if (!data || size == 0) return true;
    auto* copy = static_cast<unsigned char*>(std::malloc(size));
    if (!copy) return false;
    std::memcpy(copy, data, size);
    op_.packet = copy;
    op_.bytes = static_cast<long>(size);
    return true;
}

}  // namespace ogg
