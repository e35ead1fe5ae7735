#include "unit_webcam_service/playtime/torso/landmarks/TreeRegressorQLeaf.h"

#include <cstddef>

namespace vek::gfx {

void TreeRegressorQLeaf::AddQuantised(const LandmarkPixelFeature*, int32_t* ioSums) const {
  const int8_t* offsets = mOffsets.data();
  const size_t count = mOffsets.size();
  for (size_t i = 0; i < count; ++i) ioSums[i] += offsets[i];
}

void TreeRegressorQLeaf::AddFloat(const LandmarkPixelFeature*, float* ioShape) const {
  const int8_t* offsets = mOffsets.data();
  const size_t count = mOffsets.size();
  for (size_t i = 0; i < count; ++i) ioShape[i] += float(offsets[i]) * mStep;
}

}  // namespace vek::gfx
