// An allocator that starts every buffer on a page boundary, for the buffers the scan reads the file into.
// The kernel copies a file a page at a time; into a buffer that begins inside a page every such copy spans
// two pages of the destination, and in a process whose buffers are still fresh that made the first scan of a
// file about three times slower than later ones (whole-process `ogmfile info`, bench/ogg_scan).
#pragma once

#include <cstddef>
#include <new>

template <typename T>
struct PageAlignedAllocator {
    using value_type = T;
    static constexpr std::align_val_t kAlignment{4096};

    PageAlignedAllocator() = default;
    template <typename U>
    PageAlignedAllocator(const PageAlignedAllocator<U>&) {}

    T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), kAlignment)); }
    void deallocate(T* p, std::size_t) { ::operator delete(p, kAlignment); }

    template <typename U>
    bool operator==(const PageAlignedAllocator<U>&) const {
        return true;
    }
};
