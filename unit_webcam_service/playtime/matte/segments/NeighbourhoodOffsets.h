// The relative positions of the pixels (or grid cells) around a centre, as (dx, dy) and as a linear
// offset for a row stride, so a scan can visit a neighbourhood by adding offsets to a pointer. The
// length of the caller's table chooses the shape.
#pragma once

#include <cstdint>
#include <span>

namespace vek::gfx {

struct NeighbourOffset {
  int32_t mDx;
  int32_t mDy;
  int32_t mOffset;  // dy x stride + dx
};

// 4 entries: the 4-neighbourhood (0, -1), (-1, 0), (1, 0), (0, 1). Otherwise, with k the nearest
// whole number to sqrt(N + 1): the odd k x k square row by row from (-k/2, -k/2), centre included
// when N = k x k and left out when N + 1 = k x k. Any other length: false, the table unchanged.
bool BuildNeighbourhoodOffsets(int32_t inStride, std::span<NeighbourOffset> ioTable);

// The full square alone (the same as above for a table of k x k entries, k odd).
bool BuildSquareOffsets(int32_t inStride, std::span<NeighbourOffset> ioTable);

}  // namespace vek::gfx
