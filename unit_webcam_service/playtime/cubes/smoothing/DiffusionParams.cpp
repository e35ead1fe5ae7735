#include "unit_webcam_service/playtime/cubes/smoothing/DiffusionParams.h"

namespace vek {

namespace {

constexpr int32_t kKeep = -1;

// What each preset changes; kKeep leaves the default. Every pass count is even, so the last pass
// of a level writes its value image.
struct DiffusionPreset {
  int32_t mPreset;
  int32_t mMinCoarseWidth, mMinCoarseHeight;
  int32_t mPassesWide, mPassesMedium, mPassesNarrow, mPassesTiny;
  int32_t mMaxSmoothedWidth, mMaxSmoothedHeight;
};

constexpr DiffusionPreset kPresets[] = {
    {1, kKeep, kKeep, 4, kKeep, 64, 64, kKeep, kKeep},
    {2, kKeep, kKeep, kKeep, 8, 16, 16, kKeep, kKeep},
    {3, 80, 60, kKeep, kKeep, kKeep, kKeep, kKeep, kKeep},
    {4, 32000, 32000, 8, 8, 8, 8, kKeep, kKeep},
    {5, 128, 96, kKeep, kKeep, kKeep, kKeep, kKeep, kKeep},
    {6, kKeep, kKeep, kKeep, kKeep, kKeep, kKeep, kKeep, kKeep},
    {7, kKeep, kKeep, kKeep, kKeep, kKeep, kKeep, 64, 48},
};

void Take(int32_t& ioField, int32_t inValue) {
  if (inValue != kKeep) ioField = inValue;
}

}  // namespace

DiffusionParams MakeDiffusionParams(int32_t inThreshold, int32_t inDownsampleMode, bool inStrongWeights,
                                    bool inCoarseTruncation, bool inAddDifference, int32_t inOutputStrength,
                                    int32_t inPreset, bool inPercentile) {
  DiffusionParams params;
  params.mDownsampleMode = inDownsampleMode;
  params.mStrongWeights = inStrongWeights;
  params.mCoarseTruncation = inCoarseTruncation;
  params.mAddDifference = inAddDifference;
  params.mOutputStrength = inOutputStrength;
  params.mThreshold = inThreshold;
  params.mPercentile = inPercentile;
  params.mWeightScale = inStrongWeights ? 256 : 32;
  const int32_t preset = inPreset >= 1 && inPreset <= 7 ? inPreset : 6;
  for (const DiffusionPreset& p : kPresets) {
    if (p.mPreset != preset) continue;
    Take(params.mMinCoarseWidth, p.mMinCoarseWidth);
    Take(params.mMinCoarseHeight, p.mMinCoarseHeight);
    Take(params.mPassesWide, p.mPassesWide);
    Take(params.mPassesMedium, p.mPassesMedium);
    Take(params.mPassesNarrow, p.mPassesNarrow);
    Take(params.mPassesTiny, p.mPassesTiny);
    Take(params.mMaxSmoothedWidth, p.mMaxSmoothedWidth);
    Take(params.mMaxSmoothedHeight, p.mMaxSmoothedHeight);
  }
  return params;
}

}  // namespace vek
