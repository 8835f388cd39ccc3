// ogg::packet: one libogg packet that owns its data bytes (allocated with malloc, freed by ogg_packet_clear).
#pragma once

#include <ogg/ogg.h>

#include <cstddef>

namespace ogg {

class packet {
  public:
    // An empty packet: no data, every field zero.
    packet();
    virtual ~packet();
    packet(const packet&) = delete;
    packet& operator=(const packet&) = delete;

    // Replaces the data with a copy of `size` bytes; false when the copy cannot be allocated (the packet is
    // then empty). A null pointer or a size of 0 leaves the packet empty.
    bool Assign(const unsigned char* data, std::size_t size);

    ogg_packet* get() { return &op_; }
    const ogg_packet* get() const { return &op_; }
    ogg_packet* operator->() { return &op_; }
    const ogg_packet* operator->() const { return &op_; }

  private:
    ogg_packet op_;
};

}  // namespace ogg
