// ogg::packet: one libogg packet holding its data bytes, either its own copy (allocated with malloc, freed by
// ogg_packet_clear) or bytes of another object it only points at.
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
    // Replaces the data with `size` bytes at `data` that the packet does not own: they must stay unchanged
    // while the packet is used.
    void Refer(const unsigned char* data, std::size_t size);

    ogg_packet* get() { return &op_; }
    const ogg_packet* get() const { return &op_; }
    ogg_packet* operator->() { return &op_; }
    const ogg_packet* operator->() const { return &op_; }

  private:
    void Release();

    ogg_packet op_;
    bool owned_ = false;  // whether op_.packet is the packet's own copy
};

}  // namespace ogg
