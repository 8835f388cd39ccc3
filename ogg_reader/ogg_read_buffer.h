// The bytes a stream reader has read from its file and not yet framed into pages: one growing block of
// memory, compacted when more is read, so that a page the reader takes stays in place (and pointers into it
// valid) until the next read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class OggReadBuffer {
  public:
    // The bytes read and not consumed, in file order.
    std::span<const std::uint8_t> Held() const { return {bytes.data() + start, end - start}; }
    // Room for `size` more bytes behind those held, moving them to the front first; null when the memory
    // cannot be had. The bytes held move: pointers into them stop being valid.
    std::uint8_t* Space(std::size_t size);
    // `size` bytes were written into the room Space gave.
    void Wrote(std::size_t size) { end += size; }
    // The first `size` bytes held are done with.
    void Consume(std::size_t size) { start += size; }
    // Drops everything held.
    void Clear() { start = end = 0; }

  private:
    std::vector<std::uint8_t> bytes;
    std::size_t start = 0;  // the first byte held
    std::size_t end = 0;    // one past the last byte held
};
