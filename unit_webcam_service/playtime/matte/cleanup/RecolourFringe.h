// Repaints the thin band along the outline of the person matte with colour from inside the person,
// or, in the third mode, lowers the matte along the outline instead.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include <memory>

namespace vek::gfx {

enum RecolourFringeMode : int {
  RecolourFringe_Mean = 0,     // each ring pixel becomes the mean of itself and its deeper neighbours
  RecolourFringe_Nearest = 1,  // each ring pixel takes the closest colour sampled a few rings deeper
  RecolourFringe_CapAlpha = 2  // the matte is capped ring by ring; the colour is left alone
};

class RecolourFringe {
public:
  virtual ~RecolourFringe() = default;
  // The colour image has 3 bytes a pixel, the alpha image is "UInt8" of its size, both tightly
  // packed. Mean and Nearest repaint the colour in place, CapAlpha lowers the alpha in place.
  // Images that differ in size, or are not of those pixel sizes, are left unchanged.
  virtual void Apply(Image& ioColour, Image& ioAlpha, RecolourFringeMode inMode) = 0;
};

// Null when the allocation fails.
std::unique_ptr<RecolourFringe> CreateRecolourFringe();

}  // namespace vek::gfx
