// libFuzzer's hooks for the structure-aware mutation of Ogg inputs; linked into the reader and component
// targets.
#include <cstddef>
#include <cstdint>

#include "fuzz/ogg_structure/ogg_structure_mutator.h"

// Defined by libFuzzer's runtime, and meant to be called only from within a custom mutator, so the
// crossover below does not receive it.
extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
    // The data is changed in place; libFuzzer takes the returned value as its new size, which must
    // stay within maxSize.
    return MutateOggStructure(data, size, maxSize, seed, LLVMFuzzerMutate);
}

extern "C" std::size_t LLVMFuzzerCustomCrossOver(const std::uint8_t* a, std::size_t aSize,
                                                 const std::uint8_t* b, std::size_t bSize, std::uint8_t* out,
                                                 std::size_t maxOutSize, unsigned int seed) {
    return CrossOverOggStructure(a, aSize, b, bSize, out, maxOutSize, seed);
}
