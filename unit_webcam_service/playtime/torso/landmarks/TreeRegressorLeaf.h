// A leaf of float offsets, one per landmark coordinate.
#pragma once

#include "unit_webcam_service/playtime/torso/landmarks/TreeRegressorNode.h"

#include <vector>

namespace vek::gfx {

class TreeRegressorLeaf : public TreeRegressorNode {
public:
  explicit TreeRegressorLeaf(std::vector<float> inOffsets) : mOffsets(std::move(inOffsets)) {}

  void AddQuantised(const LandmarkPixelFeature* inFeatures, int32_t* ioSums) const override {}
  void AddFloat(const LandmarkPixelFeature* inFeatures, float* ioShape) const override;

  std::vector<float> mOffsets;
};

}  // namespace vek::gfx
