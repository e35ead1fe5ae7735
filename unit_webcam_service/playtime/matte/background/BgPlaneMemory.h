// The memory of a background model whose records are kept as planes: a number of float and byte
// planes of the model's size and one plane of matched indices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vek::gfx {

// Planes for width x height pixels (their values unset); false, with all three empty, when the
// size is empty or too large or the memory cannot be had.
bool AllocateBgPlaneMemory(int inWidth, int inHeight, size_t inFloatPlanes, size_t inBytePlanes,
                           std::unique_ptr<float[]>& outFloats, std::unique_ptr<uint8_t[]>& outBytes,
                           std::unique_ptr<int32_t[]>& outMatched);

}  // namespace vek::gfx
