// A split: the second child when value(b) - value(a) exceeds the threshold, else the first.
#pragma once

#include "unit_webcam_service/playtime/torso/landmarks/TreeRegressorNode.h"

#include <memory>

namespace vek::gfx {

class TreeRegressorSplit : public TreeRegressorNode {
public:
  TreeRegressorSplit(int32_t inA, int32_t inB, int32_t inThreshold) : mA(inA), mB(inB), mThreshold(inThreshold) {}

  void AddQuantised(const LandmarkPixelFeature* inFeatures, int32_t* ioSums) const override;
  void AddFloat(const LandmarkPixelFeature* inFeatures, float* ioShape) const override;
  TreeRegressorSplit* AsSplit() override { return this; }
  void CollectSplitFeatures(double* inArray, std::vector<double*>& ioA, std::vector<double*>& ioB) override;

  const TreeRegressorNode& Choose(const LandmarkPixelFeature* inFeatures) const {
    // 64-bit difference: sampled values are bytes, but nothing stops a caller's values being wide.
    return int64_t(inFeatures[mB].mValue) - inFeatures[mA].mValue > mThreshold ? *mSecond : *mFirst;
  }

  int32_t mA;
  int32_t mB;
  int32_t mThreshold;
  std::unique_ptr<TreeRegressorNode> mFirst;
  std::unique_ptr<TreeRegressorNode> mSecond;
};

}  // namespace vek::gfx
