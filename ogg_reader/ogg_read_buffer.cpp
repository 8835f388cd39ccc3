/*
 * Makes room for the next read by reusing the consumed front of the buffer before growing it.
 */
#include "ogg_reader/ogg_read_buffer.h"

#include <cstring>
#include <new>

std::uint8_t* OggReadBuffer::Space(std::size_t size) {
    if (start > 0) {
        if (end > start) std::memmove(bytes.data(), bytes.data() + start, end - start);
        end -= start;
        start = 0;
    }
    if (size > bytes.size() - end) {
        try {
            bytes.resize(end + size);
        } catch (const std::bad_alloc&) {
            // The held bytes survive a failed resize, already moved to the front.
            return nullptr;
        }
    }
    return bytes.data() + end;
}
