#include "unit_webcam_service/playtime/torso/landmarks/TreeRegressorLeaf.h"

#include <cstddef>

namespace vek::gfx {

void TreeRegressorLeaf::AddFloat(const LandmarkPixelFeature*, float* ioShape) const {
  const float* offsets = mOffsets.data();
  const size_t count = mOffsets.size();
  for (size_t i = 0; i < count; ++i) ioShape[i] += offsets[i];
}

}  // namespace vek::gfx
