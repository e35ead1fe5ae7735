#include "unit_webcam_service/playtime/torso/landmarks/TreeRegressorSplit.h"

namespace vek::gfx {

void TreeRegressorSplit::AddQuantised(const LandmarkPixelFeature* inFeatures, int32_t* ioSums) const {
  Choose(inFeatures).AddQuantised(inFeatures, ioSums);
}

void TreeRegressorSplit::AddFloat(const LandmarkPixelFeature* inFeatures, float* ioShape) const {
  Choose(inFeatures).AddFloat(inFeatures, ioShape);
}

void TreeRegressorSplit::CollectSplitFeatures(double* inArray, std::vector<double*>& ioA,
                                              std::vector<double*>& ioB) {
  ioA.push_back(inArray + mA);
  ioB.push_back(inArray + mB);
  mFirst->CollectSplitFeatures(inArray, ioA, ioB);
  mSecond->CollectSplitFeatures(inArray, ioA, ioB);
}

}  // namespace vek::gfx
