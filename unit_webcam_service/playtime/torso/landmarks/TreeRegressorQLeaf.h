// A leaf of signed bytes in units of its level's step, one per landmark coordinate.
#pragma once

#include "unit_webcam_service/playtime/torso/landmarks/TreeRegressorNode.h"

#include <vector>

namespace vek::gfx {

class TreeRegressorQLeaf : public TreeRegressorNode {
public:
  TreeRegressorQLeaf(float inStep, std::vector<int8_t> inOffsets) : mStep(inStep), mOffsets(std::move(inOffsets)) {}

  void AddQuantised(const LandmarkPixelFeature* inFeatures, int32_t* ioSums) const override;
  void AddFloat(const LandmarkPixelFeature* inFeatures, float* ioShape) const override;

  float mStep;
  std::vector<int8_t> mOffsets;
};

}  // namespace vek::gfx
