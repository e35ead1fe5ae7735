// Cleans the depth of a depth camera: removes values next to missing measurements (the larger the
// value, the fewer holes it takes), optionally fills holes from the previous frame's depth where
// the colour did not change, and binarises depth against a cut-off.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include <memory>

namespace vek::gfx {

class DepthCameraFilter {
public:
  virtual ~DepthCameraFilter() = default;
  // inDepth and ioOut one byte per pixel of one size; ioOut is overwritten. Rows narrower than 5
  // pixels, other sizes or pixel sizes and an unallocated output change nothing.
  virtual void FilterDepth(const Image& inDepth, Image& ioOut) = 0;
  // All images of the depth's size (colours 3 bytes per pixel, the rest 1); cleaned and filled are
  // overwritten. Anything else changes nothing.
  virtual void FilterDepthWithHistory(const Image& inPreviousColour, const Image& inPreviousDepth, const Image& inColour,
                                      const Image& inDepth, Image& ioCleaned, Image& ioFilled) = 0;
  // Every byte above the threshold's low byte becomes 255, every other 0.
  virtual void ThresholdDepth(Image& ioImage, int inThreshold) = 0;
};

// Null when it cannot be had.
std::unique_ptr<DepthCameraFilter> CreateDepthCameraFilter();

}  // namespace vek::gfx
