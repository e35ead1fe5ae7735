// Cleans the depth of a depth camera against colour and the previous frame.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include <memory>

namespace vek::gfx {

class DepthCameraFilter {
public:
  virtual ~DepthCameraFilter() = default;
  virtual void FilterDepth(const Image& inDepth, Image& ioOut) = 0;
  // All images of the depth's size; cleaned and filled are overwritten.
  virtual void FilterDepthWithHistory(const Image& inPreviousColour, const Image& inPreviousDepth, const Image& inColour,
                                      const Image& inDepth, Image& ioCleaned, Image& ioFilled) = 0;
  virtual void ThresholdDepth(Image& ioImage, int inThreshold) = 0;
};

// Null when it cannot be had.
std::unique_ptr<DepthCameraFilter> CreateDepthCameraFilter();

}  // namespace vek::gfx
