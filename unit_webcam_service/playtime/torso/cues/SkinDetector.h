// Skin likelihood maps of 8-bit RGB camera images: a colour-cube method (a fixed skin prior over a
// 32 x 32 x 32 RGB cube, optionally refined by a histogram learned from regions) and a
// chromaticity method comparing each pixel with the slowly followed colour of a reference
// rectangle (the inner face).
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include "vek/Rect.h"

#include <memory>

namespace vek::gfx {

class SkinDetector {
 public:
  virtual ~SkinDetector() = default;

  // Adds the rectangle's pixels (clipped to the image) to the learned histogram. False only for an
  // image that is not 3 bytes per pixel.
  virtual bool LearnRegion(const Image& inImage, const Rect& inRect) = 0;
  // A skin value for every pixel from the learned histogram or from the prior. The output becomes
  // a UInt8 image of the input's size. Before anything was learned the learned map is all zeros.
  virtual bool GetHistogramMap(const Image& inImage, bool inUseLearned, Image& outMap) = 0;
  // Updates the reference chromaticity from the rectangle (unchanged when it is empty) and writes
  // the chromaticity skin map.
  virtual bool GetChromaMap(const Image& inImage, const Rect& inRect, Image& outMap) = 0;
};

// Null when memory runs out.
std::unique_ptr<SkinDetector> CreateSkinDetector();

}  // namespace vek::gfx
