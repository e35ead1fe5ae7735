#include "unit_webcam_service/playtime/torso/cues/TextureIntegral.h"

#include "vek/PixelFormat.h"

#include <cstdlib>
#include <cstring>

namespace vek::gfx {

bool MakeTextureIntegral(const Image& inImage, Image& ioIntegral) {
  if (!inImage.IsValid() || inImage.GetBytesPerPixel() != 3) return false;
  const int width = int(inImage.GetWidth()), height = int(inImage.GetHeight());
  const int outWidth = width + 5, outHeight = height + 5;
  ioIntegral.Allocate(uint32_t(outWidth), uint32_t(outHeight), PixelFormat_Int32);
  if (ioIntegral.GetPixels() == nullptr) return false;
  // Sums wrap modulo 2^32 on large busy images; block sums read from them stay exact.
  auto row = [&](int inY) { return reinterpret_cast<uint32_t*>(ioIntegral.GetWritableRow(inY)); };
  for (int y = 0; y < outHeight; ++y) std::memset(row(y), 0, size_t(outWidth) * sizeof(uint32_t));
  for (int y = 0; y + 1 < height; ++y) {
    const uint8_t* p = inImage.GetRow(y);
    const uint8_t* below = inImage.GetRow(y + 1);
    const uint32_t* previous = row(y + 1);
    uint32_t* out = row(y + 2);
    uint32_t running = 0;
    for (int x = 0; x + 1 < width; ++x) {
      const uint8_t* a = p + 3 * x;
      const uint8_t* b = below + 3 * x;
      running += uint32_t(std::abs(a[0] - a[3]) + std::abs(a[1] - a[4]) + std::abs(a[2] - a[5]) + std::abs(a[0] - b[0]) +
                 std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]));
      out[x + 2] = previous[x + 2] + running;
    }
  }
  // Columns width + 1.. repeat column width, rows height + 1.. repeat row height.
  for (int y = 0; y <= height; ++y) {
    uint32_t* out = row(y);
    for (int x = width + 1; x < outWidth; ++x) out[x] = out[width];
  }
  for (int y = height + 1; y < outHeight; ++y) std::memcpy(row(y), row(height), size_t(outWidth) * sizeof(uint32_t));
  return true;
}

}  // namespace vek::gfx
