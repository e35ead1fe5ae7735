// The summed-area table in one pass on the calling thread: a running sum along each row added to
// the table row above.
#include "unit_webcam_service/gfx/filters/IntegralImage.h"

#include "vek/PixelFormat.h"

#include <cstring>

namespace vek::gfx {

IntegralImageBuilder::IntegralImageBuilder(const Image& inGrey)
    : mWidth(int32_t(inGrey.GetWidth())), mHeight(int32_t(inGrey.GetHeight())), mSource(inGrey) {
  mTable = Image(uint32_t(mWidth) + 1, uint32_t(mHeight) + 1, PixelFormat_Int32);
  if (!mTable.IsValid() || mTable.GetWritablePixels() == nullptr) {
    mTable.Reset();
    return;
  }
  Build();
}

void IntegralImageBuilder::Build() {
  uint8_t* base = mTable.GetWritablePixels();
  const int64_t stride = mTable.GetStride();
  std::memset(base, 0, size_t(mWidth + 1) * sizeof(int32_t));
  for (int32_t y = 0; y < mHeight; ++y) {
    const uint8_t* samples = mSource.GetRow(y);
    const int32_t* above = reinterpret_cast<const int32_t*>(base + y * stride);
    int32_t* row = reinterpret_cast<int32_t*>(base + (y + 1) * stride);
    row[0] = 0;
    int32_t sum = 0;
    for (int32_t x = 0; x < mWidth; ++x) {
      sum += samples[x];
      row[x + 1] = above[x + 1] + sum;
    }
  }
}

Image MakeIntegralImage(const Image& inGrey) {
  if (!inGrey.IsValid() || inGrey.GetFormat() != PixelFormat_UInt8 || inGrey.GetPixels() == nullptr) return Image();
  // Every entry must fit a signed 32-bit sum.
  if (uint64_t(inGrey.GetWidth()) * inGrey.GetHeight() * 255u >= (uint64_t(1) << 31)) return Image();
  IntegralImageBuilder builder(inGrey);
  return builder.GetTable();
}

}  // namespace vek::gfx
