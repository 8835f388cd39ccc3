// The byte block a frame or audio buffer owns. Blocks are zeroed when allocated and aligned to 64 bytes so
// that codecs may read and write them with vector instructions.
#pragma once

#include <memory>

#include "platform/com_types.h"

class SampleBuffer {
  public:
    SampleBuffer() = default;

    // Replaces the block with `size` zeroed bytes (no block for 0). E_INVALIDARG for a negative size,
    // E_OUTOFMEMORY when it cannot be allocated; the old block is kept then.
    HRESULT Allocate(LONG size);
    // Replaces the block with a copy of `other`'s bytes.
    HRESULT CopyFrom(const SampleBuffer& other);

    // Null when there is no block. Valid until the next Allocate or CopyFrom, or destruction.
    BYTE* Data() const { return data_.get(); }
    LONG Size() const { return size_; }

  private:
    struct AlignedDelete {
        void operator()(BYTE* block) const;
    };
    std::unique_ptr<BYTE[], AlignedDelete> data_;
    LONG size_ = 0;
};
