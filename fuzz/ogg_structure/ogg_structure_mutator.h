// Mutations of Ogg files that keep them Ogg files: page header fields, lacing, packet bytes and the fields of
// OGM, Theora and Vorbis identification headers are changed, pages cut, duplicated and reordered, junk put
// between them, and every page's checksum is recomputed, so that the mutated file reaches the code behind
// the checksum test. Now and then the plain byte mutation is kept as it is, checksum and all.
#pragma once

#include <cstddef>
#include <cstdint>

// libFuzzer's own byte mutation (LLVMFuzzerMutate), or any function of that shape.
using ByteMutator = std::size_t (*)(std::uint8_t* data, std::size_t size, std::size_t maxSize);

// Mutates `data` (`size` bytes, room for `maxSize`) in place and returns the new size; the same `seed`
// makes the same choices.
std::size_t MutateOggStructure(std::uint8_t* data, std::size_t size, std::size_t maxSize, unsigned seed,
                               ByteMutator mutateBytes);

// The pages of `a` up to a point chosen by `seed`, then the pages of `b` from another; checksums recomputed.
std::size_t CrossOverOggStructure(const std::uint8_t* a, std::size_t aSize, const std::uint8_t* b,
                                  std::size_t bSize, std::uint8_t* out, std::size_t maxOutSize,
                                  unsigned seed);
