// A leaf of signed byte outputs, scaled by the ensemble's scale table after summing.
#pragma once

#include "unit_webcam_service/playtime/torso/templates/BonsaiTree.h"

#include <vector>

namespace vek::gfx {

class BonsaiQLeaf : public BonsaiTree {
public:
  explicit BonsaiQLeaf(std::vector<int8_t> inValues) : mValues(std::move(inValues)) {}

  void EvaluateQuantised(const float* inFeatures, int32_t* ioSums) const override;
  void EvaluateFloat(const float* inFeatures, float* ioOutputs) const override;

  std::vector<int8_t> mValues;
};

}  // namespace vek::gfx
