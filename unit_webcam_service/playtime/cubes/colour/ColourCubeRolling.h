// For every pixel, the mean grey value of the pixels of the same coarse colour (16 levels a
// channel, rounded) inside a window that ends at the pixel and reaches R columns left and A rows up.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include <cstdint>

namespace vek::gfx {

class ColourCubeRolling {
public:
  // Negative reaches are taken as 0.
  ColourCubeRolling(int32_t inColumns, int32_t inRows);
  ~ColourCubeRolling();

  // False, writing nothing, unless the colour image is RGB and grey and output are UInt8 of its
  // size. The grey image may be the output itself.
  bool Process(const Image& inColour, const Image& inGrey, Image& ioOutput);

private:
  Image mIndices;  // Int32 coarse colour index of every pixel of the last call
  int32_t mColumns;
  int32_t mRows;
};

}  // namespace vek::gfx
