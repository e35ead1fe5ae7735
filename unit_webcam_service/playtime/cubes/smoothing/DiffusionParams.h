// The parameter record of the diffusion runner: plain values, copied into every pyramid level.
#pragma once

#include <cstdint>

namespace vek {

struct DiffusionParams {
  int32_t mDownsampleMode = 0;      // how half-size images are made and the result comes back up
  bool mStrongWeights = false;      // weight scale 256 when set, 32 when clear
  bool mCoarseTruncation = false;   // clear the low byte after upsampling into levels 0 to 2
  bool mAddDifference = false;      // upsampling adds the coarse change instead of replacing
  int32_t mOutputStrength = 0;      // 0 copies the result out; else it is mapped to 8 bits
  int32_t mMinCoarseWidth = 32;     // a level this wide and this high gets a coarser level
  int32_t mMinCoarseHeight = 24;
  int32_t mPassesWide = 2;          // passes of a level wider than 240 pixels
  int32_t mPassesMedium = 16;       // 64..240
  int32_t mPassesNarrow = 32;       // 28..63
  int32_t mPassesTiny = 32;         // below 28
  int32_t mThreshold = 0;           // colour distance subtracted before weighting (or a percentile)
  bool mPercentile = false;         // the threshold is a percentile, measured per level
  int32_t mWeightScale = 32;
  int32_t mMaxSmoothedWidth = 16777215;  // a level this wide and this high is only interpolated
  int32_t mMaxSmoothedHeight = 16777215;

  // The passes of a level of the given width.
  int32_t GetPassCount(int32_t inWidth) const {
    if (inWidth > 240) return mPassesWide;
    if (inWidth >= 64) return mPassesMedium;
    if (inWidth >= 28) return mPassesNarrow;
    return mPassesTiny;
  }
};

// The record for the arguments with the preset's changes applied; a preset outside 1..7 is 6.
DiffusionParams MakeDiffusionParams(int32_t inThreshold, int32_t inDownsampleMode, bool inStrongWeights,
                                    bool inCoarseTruncation, bool inAddDifference, int32_t inOutputStrength,
                                    int32_t inPreset, bool inPercentile);

}  // namespace vek
