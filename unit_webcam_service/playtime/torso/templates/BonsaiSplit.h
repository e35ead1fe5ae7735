// A split node: features below the threshold go left, the others right.
#pragma once

#include "unit_webcam_service/playtime/torso/templates/BonsaiTree.h"

#include <memory>

namespace vek::gfx {

class BonsaiSplit : public BonsaiTree {
public:
  BonsaiSplit(int32_t inFeature, float inThreshold) : mFeature(inFeature), mThreshold(inThreshold) {}

  void EvaluateQuantised(const float* inFeatures, int32_t* ioSums) const override;
  void EvaluateFloat(const float* inFeatures, float* ioOutputs) const override;

  int32_t mFeature;
  float mThreshold;
  std::unique_ptr<BonsaiTree> mLeft;
  std::unique_ptr<BonsaiTree> mRight;
};

}  // namespace vek::gfx
