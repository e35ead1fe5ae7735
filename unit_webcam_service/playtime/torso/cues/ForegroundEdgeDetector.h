// Edges of things moving in front of a static camera view: per pixel, decaying sums of the colour
// and of the horizontal and vertical gradients; a pixel is a foreground edge where the current
// gradient is strong and differs from its long-term mean, less the change of its own colour.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include <memory>

namespace vek::gfx {

class ForegroundEdgeDetector {
 public:
  virtual ~ForegroundEdgeDetector() = default;

  // inImage 3 bytes per pixel, inReference 4 bytes per pixel of the same size with a confidence in
  // its fourth byte; edges whose neighbours still match a confident reference are weakened. The
  // output becomes a UInt8 image of the input's size. inRate in [0, 1] decays the histories.
  virtual void DetectAgainstBackground(const Image& inImage, const Image& inReference, Image& outEdges,
                                       float inRate) = 0;
  virtual void Detect(const Image& inImage, Image& outEdges, float inRate) = 0;
};

// Null when memory runs out.
std::unique_ptr<ForegroundEdgeDetector> CreateForegroundEdgeDetector();

}  // namespace vek::gfx
