// Re-estimates the alpha of chosen matte pixels as a mean of the alpha around them, weighted by
// how close the camera picture's colour there is to the pixel's own: alpha follows colour edges.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include <memory>

namespace vek::gfx {

class EdgePreservingSmooth {
public:
  virtual ~EdgePreservingSmooth() = default;
  // Smooths the alpha ("UInt8", the colour's size) at every pixel whose mask value ("UInt8", at
  // least as wide as the colour; its rows repeat when it has fewer) equals the low 8 bits of
  // inMaskValue. Only neighbours within inThreshold in colour (sum of the three byte differences)
  // count. The colour has 3 bytes a pixel. Images of other sizes or pixel sizes change nothing.
  virtual void ApplyMasked(const Image& inColour, const Image& inMask, int inMaskValue, Image& ioAlpha,
                           int inThreshold) = 0;
  // Smooths the pixels near an alpha transition: in range mode those whose 25 x 25 window spans
  // more than 16 alpha levels, in class mode those whose window spans two matte classes or reaches
  // the soft class.
  virtual void ApplyNearEdges(const Image& inColour, Image& ioAlpha, bool inClassMode, int inThreshold) = 0;
};

// Null when the allocation fails.
std::unique_ptr<EdgePreservingSmooth> CreateEdgePreservingSmooth();

}  // namespace vek::gfx
