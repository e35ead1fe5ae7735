// Paints the outer band of the person (four rings deep, inside the mask) over with the colours
// around it, outermost ring first, so that a blur of the picture does not spread the person's
// colours into the background.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include <memory>

namespace vek::gfx {

class RecolourFGHole {
public:
  virtual ~RecolourFGHole() = default;
  // Rewrites the colour image (3 or 4 bytes a pixel as the filter was made; a fourth byte is never
  // touched) and the "UInt8" mask of its size in place; the mask ends up holding the ring numbers
  // 1 to 4 on the repainted band. Images of other sizes or pixel sizes are left unchanged.
  virtual void Apply(Image& ioColour, Image& ioMask) = 0;
};

// Null when the allocation fails.
std::unique_ptr<RecolourFGHole> CreateRecolourFGHoleRGB();
std::unique_ptr<RecolourFGHole> CreateRecolourFGHoleRGBA();

}  // namespace vek::gfx
