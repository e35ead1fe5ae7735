#include "unit_webcam_driver/webcam-driver/FrameCopy.h"

#include <cstdlib>
#include <cstring>

namespace lumora::driver {

int64_t ImageStride(int32_t inWidth, uint16_t inBitCount) {
  if (inWidth < 0) return -1;
  const int64_t stride = (int64_t(inWidth) * inBitCount + 31) / 32 * 4;
  return stride > UINT32_MAX ? -1 : stride;
}

int64_t ImageSize(int32_t inWidth, int32_t inHeight, uint16_t inBitCount) {
  const int64_t stride = ImageStride(inWidth, inBitCount);
  if (stride < 0) return -1;
  const int64_t size = stride * std::llabs(int64_t(inHeight));
  return size > UINT32_MAX ? -1 : size;
}

void CopyFrame(const uint8_t* inSource, uint8_t* outBuffer, size_t inSize,
               const platform::ks::BITMAPINFOHEADER& inHeader) {
  if (inHeader.biCompression != platform::ks::BI_RGB || inHeader.biHeight <= 0) {
    std::memcpy(outBuffer, inSource, inSize);
    return;
  }
  const size_t stride = size_t(ImageStride(inHeader.biWidth, inHeader.biBitCount));
  const size_t rows = size_t(inHeader.biHeight);
  // The section is read forwards and the buffer filled from its last row up: the section was just
  // written on another core and is the side the prefetcher must follow (reading it backwards row
  // by row makes a copy of uncached memory half as slow again).
  uint8_t* target = outBuffer + (rows - 1) * stride;
  for (size_t row = 0; row < rows; ++row) {
    std::memcpy(target, inSource, stride);
    inSource += stride;
    target -= stride;
  }
}

}  // namespace lumora::driver
