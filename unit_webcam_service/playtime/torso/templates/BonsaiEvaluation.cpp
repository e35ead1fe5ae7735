// Evaluation of the Bonsai trees read by the core's ensemble reader: one path per tree, byte leaves
// summed as integers and scaled once per output at the end.
#include "unit_webcam_service/playtime/torso/templates/BonsaiEnsemble.h"
#include "unit_webcam_service/playtime/torso/templates/BonsaiLeaf.h"
#include "unit_webcam_service/playtime/torso/templates/BonsaiQLeaf.h"
#include "unit_webcam_service/playtime/torso/templates/BonsaiSplit.h"

#include <algorithm>

namespace vek::gfx {

void BonsaiEnsemble::Evaluate(const float* inFeatures, float* ioOutputs, bool inClear) {
  const size_t outputs = size_t(mOutputs);
  if (mScales.empty()) {
    if (inClear) std::fill(ioOutputs, ioOutputs + outputs, 0.0f);
    for (const auto& tree : mTrees) tree->EvaluateFloat(inFeatures, ioOutputs);
    return;
  }
  std::fill(mWork.begin(), mWork.end(), 0);
  for (const auto& tree : mTrees) tree->EvaluateQuantised(inFeatures, mWork.data());
  for (size_t i = 0; i < outputs; ++i) {
    const float scaled = float(mWork[i]) * mScales[i];
    ioOutputs[i] = inClear ? scaled : ioOutputs[i] + scaled;
  }
}

// A feature equal to the threshold goes right.
void BonsaiSplit::EvaluateQuantised(const float* inFeatures, int32_t* ioSums) const {
  (mThreshold > inFeatures[mFeature] ? mLeft : mRight)->EvaluateQuantised(inFeatures, ioSums);
}

void BonsaiSplit::EvaluateFloat(const float* inFeatures, float* ioOutputs) const {
  (mThreshold > inFeatures[mFeature] ? mLeft : mRight)->EvaluateFloat(inFeatures, ioOutputs);
}

void BonsaiLeaf::EvaluateQuantised(const float*, int32_t*) const {}

void BonsaiLeaf::EvaluateFloat(const float*, float* ioOutputs) const {
  for (size_t i = 0; i < mValues.size(); ++i) ioOutputs[i] += mValues[i];
}

void BonsaiQLeaf::EvaluateQuantised(const float*, int32_t* ioSums) const {
  for (size_t i = 0; i < mValues.size(); ++i) ioSums[i] += mValues[i];
}

void BonsaiQLeaf::EvaluateFloat(const float*, float*) const {}

}  // namespace vek::gfx
