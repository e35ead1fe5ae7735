// Two 32-bit integers passed by value: a position (x, y) or a size (width, height) of the block
// matcher's interfaces.
#pragma once

#include <cstdint>

namespace vek::gfx {

struct IntPair {
  int32_t mX = 0;
  int32_t mY = 0;

  friend bool operator==(const IntPair& inA, const IntPair& inB) { return inA.mX == inB.mX && inA.mY == inB.mY; }
  friend bool operator!=(const IntPair& inA, const IntPair& inB) { return !(inA == inB); }
};

}  // namespace vek::gfx
