#include "unit_webcam_service/gfx/ImageFitting.h"

#include "vek/PixelFormat.h"

#include <algorithm>
#include <cstring>

namespace vek::gfx {

Image MakeCheckerImage(int inWidth, int inHeight, int inCellWidth, int inCellHeight, const Colour& inFirst,
                       const Colour& inSecond) {
  if (inWidth <= 0 || inHeight <= 0) return Image();
  Image image(uint32_t(inWidth), uint32_t(inHeight), PixelFormat_RGBA);
  if (!image.IsValid() || !image.GetData()) return Image();
  const int cellWidth = std::max(inCellWidth, 1);
  const int cellHeight = std::max(inCellHeight, 1);
  auto bytesOf = [](const Colour& inColour, uint8_t outBytes[4]) {
    const uint32_t argb = inColour.ToARGB();
    outBytes[0] = uint8_t(argb >> 16);
    outBytes[1] = uint8_t(argb >> 8);
    outBytes[2] = uint8_t(argb);
    outBytes[3] = uint8_t(argb >> 24);
  };
  uint8_t first[4];
  uint8_t second[4];
  bytesOf(inFirst, first);
  bytesOf(inSecond, second);
  bool rowFirst = true;
  for (int y = 0; y < inHeight; ++y) {
    if (y % cellHeight == 0) rowFirst = !rowFirst;
    uint8_t* row = image.GetWritableRow(y);
    bool pixelFirst = rowFirst;
    for (int x = 0; x < inWidth; ++x) {
      if (x % cellWidth == 0) pixelFirst = !pixelFirst;
      std::memcpy(row + 4 * x, pixelFirst ? first : second, 4);
    }
  }
  return image;
}

}  // namespace vek::gfx
