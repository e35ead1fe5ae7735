// A leaf of float outputs, one per output of its ensemble.
#pragma once

#include "unit_webcam_service/playtime/torso/templates/BonsaiTree.h"

#include <vector>

namespace vek::gfx {

class BonsaiLeaf : public BonsaiTree {
public:
  explicit BonsaiLeaf(std::vector<float> inValues) : mValues(std::move(inValues)) {}

  void EvaluateQuantised(const float* inFeatures, int32_t* ioSums) const override;
  void EvaluateFloat(const float* inFeatures, float* ioOutputs) const override;

  std::vector<float> mValues;
};

}  // namespace vek::gfx
