/*
 * Allocates zeroed blocks and copies them, each copy filling a block fresh from Allocate.
 */
#include "media_library/data_objects/sample_buffer.h"

#include <cstring>
#include <new>

namespace {

constexpr std::align_val_t kAlignment{64};

}  // namespace

// Memory from the aligned new[] must be freed with the same alignment.
void SampleBuffer::AlignedDelete::operator()(BYTE* block) const {
    ::operator delete[](block, kAlignment);
}

HRESULT SampleBuffer::Allocate(LONG size) {
    if (size < 0) return E_INVALIDARG;
    std::unique_ptr<BYTE[], AlignedDelete> block;
    if (size > 0) {
        block.reset(
            static_cast<BYTE*>(::operator new[](static_cast<std::size_t>(size), kAlignment, std::nothrow)));
        if (!block) return E_OUTOFMEMORY;
        std::memset(block.get(), 0, static_cast<std::size_t>(size));
    }
    // Nothing can fail from here on, so the old block is freed only now.
    data_ = std::move(block);
    size_ = size;
    return S_OK;
}

HRESULT SampleBuffer::CopyFrom(const SampleBuffer& other) {
    // Allocate would free the bytes still to be copied.
    if (&other == this) return S_OK;
    HRESULT hr = Allocate(other.size_);
    if (FAILED(hr)) return hr;
    // Empty buffers hold null, which memcpy must not get.
    if (size_ > 0) std::memcpy(data_.get(), other.data_.get(), static_cast<std::size_t>(size_));
    return S_OK;
}
