#include "unit_webcam_service/playtime/matte/background/BgPlaneMemory.h"

#include <limits>
#include <new>

namespace vek::gfx {

bool AllocateBgPlaneMemory(int inWidth, int inHeight, size_t inFloatPlanes, size_t inBytePlanes,
                           std::unique_ptr<float[]>& outFloats, std::unique_ptr<uint8_t[]>& outBytes,
                           std::unique_ptr<int32_t[]>& outMatched) {
  outFloats.reset();
  outBytes.reset();
  outMatched.reset();
  if (inWidth <= 0 || inHeight <= 0 || inFloatPlanes == 0 || inBytePlanes == 0) return false;
  const size_t count = size_t(inWidth) * size_t(inHeight);
  if (count / size_t(inWidth) != size_t(inHeight) ||
      count > std::numeric_limits<size_t>::max() / (inFloatPlanes * sizeof(float)) ||
      count > std::numeric_limits<size_t>::max() / inBytePlanes)
    return false;
  std::unique_ptr<float[]> floats(new (std::nothrow) float[count * inFloatPlanes]);
  std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[count * inBytePlanes]);
  std::unique_ptr<int32_t[]> matched(new (std::nothrow) int32_t[count]);
  if (!floats || !bytes || !matched) return false;
  outFloats = std::move(floats);
  outBytes = std::move(bytes);
  outMatched = std::move(matched);
  return true;
}

}  // namespace vek::gfx
