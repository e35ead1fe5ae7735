#include "unit_webcam_service/sources/SourceImageOps.h"

#include "vek/PixelFormat.h"

#include <cstring>

namespace lumora {

using vek::gfx::Image;

bool RotateImageQuarterTurns(const Image& inImage, int inQuarterTurns, Image& outImage) {
  if (!inImage.IsValid() || !inImage.GetPixels()) return false;
  Image packed = inImage;
  if ((vek::gfx::IsYUVFormat(inImage.GetFormat()) || inImage.GetBytesPerPixel() <= 0) &&
      !inImage.ConvertInto(packed, vek::gfx::PixelFormat_BGR, 1))
    return false;
  const int turns = ((inQuarterTurns % 4) + 4) % 4;
  const int bytes = packed.GetBytesPerPixel();
  if (bytes <= 0) return false;
  const int width = int(packed.GetWidth());
  const int height = int(packed.GetHeight());
  const bool swap = turns % 2 == 1;
  Image result(swap ? height : width, swap ? width : height, packed.GetFormat());
  if (!result.IsValid()) return false;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = packed.GetRow(y);
    for (int x = 0; x < width; ++x) {
      // Counter-clockwise: a pixel (x, y) goes to (y, w-1-x) for one turn, (w-1-x, h-1-y) for
      // two and (h-1-y, x) for three.
      int tx = x, ty = y;
      switch (turns) {
        case 1: tx = y; ty = width - 1 - x; break;
        case 2: tx = width - 1 - x; ty = height - 1 - y; break;
        case 3: tx = height - 1 - y; ty = x; break;
        default: break;
      }
      std::memcpy(result.GetWritableRow(ty) + size_t(tx) * bytes, row + size_t(x) * bytes, bytes);
    }
  }
  const double aspect = packed.GetDescriptor().mPixelAspect;
  result.SetPixelAspect(swap && aspect > 0 ? 1.0 / aspect : aspect);
  outImage = std::move(result);
  return true;
}

}  // namespace lumora
