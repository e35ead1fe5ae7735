// The four-level pyramid of the multi-phase occlusion methods: colour levels 1 to 3 reduced 2 x 2
// from the level below, output levels 1 to 3 of the same sizes. Level 0 is the caller's own
// images, passed to each call. A level that would have no pixels is left empty.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

namespace vek::gfx {

class OcclusionPyramid {
public:
  static constexpr int kLevels = 4;

  // Reduces the colour levels from the image and sizes the output levels (reallocated only when
  // their size changes). False when a reduction fails.
  bool Build(const Image& inImage);
  // Colour and output of levels 1 to 3.
  const Image& GetColour(int inLevel) const { return mColour[inLevel]; }
  Image& GetOutput(int inLevel) { return mOutput[inLevel]; }

private:
  Image mColour[kLevels];
  Image mOutput[kLevels];
};

}  // namespace vek::gfx
