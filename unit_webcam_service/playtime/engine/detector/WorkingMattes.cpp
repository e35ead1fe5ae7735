#include "unit_webcam_service/playtime/engine/detector/WorkingMattes.h"

#include "unit_webcam_service/gfx/image/KeptImages.h"

#include <algorithm>
#include <cstring>

namespace vek::gfx {

Image MakeFilledMatte(int inWidth, int inHeight, uint8_t inValue) {
  if (inWidth <= 0 || inHeight <= 0) return Image();
  Image matte(uint32_t(inWidth), uint32_t(inHeight), PixelFormat_UInt8);
  for (int y = 0; y < inHeight && matte.IsValid(); ++y)
    std::memset(matte.GetWritableRow(y), inValue, size_t(inWidth));
  return matte;
}

bool FillKeptMatte(Image& ioMatte, int inWidth, int inHeight, uint8_t inValue) {
  if (inWidth <= 0 || inHeight <= 0 || !AllocateOwn(ioMatte, uint32_t(inWidth), uint32_t(inHeight), PixelFormat_UInt8)) {
    ioMatte.Reset();
    return false;
  }
  for (int y = 0; y < inHeight; ++y) std::memset(ioMatte.GetWritableRow(y), inValue, size_t(inWidth));
  return true;
}

bool IsMatteOf(const Image& inImage, int inWidth, int inHeight) {
  return inImage.IsValid() && int(inImage.GetWidth()) == inWidth && int(inImage.GetHeight()) == inHeight &&
         inImage.GetFormat() == PixelFormat_UInt8;
}

Image DetachedCopy(const Image& inImage) {
  Image copy;
  if (!inImage.IsValid()) return copy;
  copy.AssignDetached(inImage);
  copy.MakeWritable();
  return copy;
}

bool AnyNonZero(const Image& inImage) {
  const size_t rowBytes = size_t(inImage.GetWidth()) * size_t(std::max(inImage.GetBytesPerPixel(), 0));
  for (int y = 0; y < int(inImage.GetHeight()); ++y) {
    const uint8_t* row = inImage.GetRow(y);
    if (row && std::any_of(row, row + rowBytes, [](uint8_t v) { return v != 0; })) return true;
  }
  return false;
}

}  // namespace vek::gfx
