#include "unit_webcam_service/playtime/core/PaddedFrame.h"

#include <cstddef>
#include <cstring>

namespace vek::gfx {

void FillPaddedFrame(const uint8_t* inPixels, int inStride, int inWidth, int inHeight, int inColumn,
                     uint8_t* outPixels, int inPaddedStride, int inPaddedWidth, int inPaddedHeight) {
  const int top = inPaddedHeight - inHeight;
  const size_t rowBytes = size_t(inPaddedWidth) * 3;
  const size_t leftBytes = size_t(inColumn) * 3;
  const size_t frameBytes = size_t(inWidth) * 3;
  const size_t rightBytes = rowBytes - leftBytes - frameBytes;
  for (int y = 0; y < top; ++y) std::memset(outPixels + ptrdiff_t(y) * inPaddedStride, kPaddingByte, rowBytes);
  for (int y = 0; y < inHeight; ++y) {
    uint8_t* row = outPixels + ptrdiff_t(top + y) * inPaddedStride;
    if (leftBytes) std::memset(row, kPaddingByte, leftBytes);
    std::memcpy(row + leftBytes, inPixels + ptrdiff_t(y) * inStride, frameBytes);
    if (rightBytes) std::memset(row + leftBytes + frameBytes, kPaddingByte, rightBytes);
  }
}

}  // namespace vek::gfx
