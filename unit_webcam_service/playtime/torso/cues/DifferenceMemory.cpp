#include "unit_webcam_service/playtime/torso/cues/DifferenceMemory.h"

#include <algorithm>
#include <cstdlib>

namespace vek::gfx {

bool UpdateDifferenceMemory(const Image& inA, const Image& inB, Image& ioMemory, int inThreshold) {
  if (!inA.IsValid() || !inB.IsValid() || !ioMemory.IsValid()) return false;
  if (inA.GetBytesPerPixel() != 3 || inB.GetBytesPerPixel() != 3 || ioMemory.GetBytesPerPixel() != 1) return false;
  const uint32_t width = inB.GetWidth(), height = inB.GetHeight();
  if (inA.GetWidth() < width || inA.GetHeight() < height || ioMemory.GetWidth() < width ||
      ioMemory.GetHeight() < height)
    return false;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* a = inA.GetRow(int(y));
    const uint8_t* b = inB.GetRow(int(y));
    uint8_t* m = ioMemory.GetWritableRow(int(y));
    for (uint32_t x = 0; x < width; ++x, a += 3, b += 3) {
      const int sad = std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
      const int value = m[x] + 24 * std::max(sad - inThreshold, 0) - 16;
      m[x] = uint8_t(std::clamp(value, 0, 255));
    }
  }
  return true;
}

}  // namespace vek::gfx
