#include "unit_webcam_service/playtime/matte/segments/NeighbourhoodOffsets.h"

#include <cmath>

namespace vek::gfx {

namespace {

NeighbourOffset Offset(int32_t inDx, int32_t inDy, int32_t inStride) {
  // Offsets wrap like the 32-bit products they are rather than overflow.
  return NeighbourOffset{inDx, inDy, int32_t(uint32_t(int64_t(inDy) * inStride + inDx))};
}

void FillSquare(int32_t inStride, int64_t inSide, bool inCentre, std::span<NeighbourOffset> ioTable) {
  const int32_t r = int32_t(inSide / 2);
  size_t i = 0;
  for (int32_t dy = -r; dy <= r; ++dy) {
    for (int32_t dx = -r; dx <= r; ++dx) {
      if (dx == 0 && dy == 0 && !inCentre) continue;
      ioTable[i++] = Offset(dx, dy, inStride);
    }
  }
}

// The side k of the square a table of N entries holds, by the rounded root of N + 1.
int64_t SquareSide(size_t inCount) { return int64_t(std::trunc(std::sqrt(double(inCount) + 1.0) + 0.5)); }

}  // namespace

bool BuildNeighbourhoodOffsets(int32_t inStride, std::span<NeighbourOffset> ioTable) {
  const size_t n = ioTable.size();
  if (n == 4) {
    ioTable[0] = Offset(0, -1, inStride);
    ioTable[1] = Offset(-1, 0, inStride);
    ioTable[2] = Offset(1, 0, inStride);
    ioTable[3] = Offset(0, 1, inStride);
    return true;
  }
  const int64_t k = SquareSide(n);
  if (k % 2 == 0) return false;
  if (uint64_t(k * k) == n) {
    FillSquare(inStride, k, true, ioTable);
    return true;
  }
  if (uint64_t(k * k) == n + 1) {
    FillSquare(inStride, k, false, ioTable);
    return true;
  }
  return false;
}

bool BuildSquareOffsets(int32_t inStride, std::span<NeighbourOffset> ioTable) {
  const int64_t k = SquareSide(ioTable.size());
  if (k % 2 == 0 || uint64_t(k * k) != ioTable.size()) return false;
  FillSquare(inStride, k, true, ioTable);
  return true;
}

}  // namespace vek::gfx
