// Summed-area table of an 8-bit grey image: entry (y, x) of the "Int32" table of (W + 1) x (H + 1)
// is the sum of the samples in rows 0 .. y - 1 and columns 0 .. x - 1, so any rectangle's sum
// follows from four entries.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include <cstdint>

namespace vek::gfx {

// The table of a "UInt8" image; the empty image for another format, an invalid image, an image
// whose total could pass a signed 32-bit sum (W x H x 255 of 2^31 or more) or a table that could
// not be allocated.
Image MakeIntegralImage(const Image& inGrey);

class IntegralImageBuilder {
public:
  explicit IntegralImageBuilder(const Image& inGrey);
  const Image& GetTable() const { return mTable; }

private:
  void Build();

  int32_t mWidth;
  int32_t mHeight;
  const Image& mSource;
  Image mTable;
};

}  // namespace vek::gfx
