#include "unit_webcam_service/playtime/matte/background/BgProbPlanes.h"
#include "unit_webcam_service/playtime/matte/background/BgPlaneMemory.h"

#include <algorithm>

namespace vek::gfx {

bool BgProbPlanes::Allocate(int inWidth, int inHeight) {
  if (!AllocateBgPlaneMemory(inWidth, inHeight, kFloatPlanes, kBytePlanes, mFloats, mBytes, mMatched)) return false;
  mWidth = inWidth;
  mCount = size_t(inWidth) * size_t(inHeight);
  std::fill_n(mMatched.get(), mCount, BgProb().mMatched);
  ClearModes();
  return true;
}

BgProbRow BgProbPlanes::Row(int inY) const {
  const size_t start = size_t(inY) * size_t(mWidth);
  float* floats = mFloats.get() + start;
  uint8_t* bytes = mBytes.get() + start;
  BgProbRow row;
  for (int i = 0; i < 2; ++i) {
    float* mode = floats + size_t(6 * i) * mCount;
    for (int k = 0; k < 3; ++k) {
      row.mMean[i][k] = mode + size_t(k) * mCount;
      row.mColour[i][k] = bytes + size_t(3 * i + k) * mCount;
    }
    row.mVariance[i] = mode + 3 * mCount;
    row.mBackgroundness[i] = mode + 4 * mCount;
    row.mWeight[i] = mode + 5 * mCount;
  }
  row.mMatched = mMatched.get() + start;
  return row;
}

void BgProbPlanes::ClearModes() {
  if (!IsValid()) return;
  const BgMode initial;
  const BgProbRow row = Row(0);
  for (int i = 0; i < 2; ++i) {
    for (int k = 0; k < 3; ++k) {
      std::fill_n(row.mMean[i][k], mCount, initial.mMean[k]);
      std::fill_n(row.mColour[i][k], mCount, initial.mColour[k]);
    }
    std::fill_n(row.mVariance[i], mCount, initial.mVariance);
    std::fill_n(row.mBackgroundness[i], mCount, initial.mBackgroundness);
    std::fill_n(row.mWeight[i], mCount, initial.mWeight);
  }
}

}  // namespace vek::gfx
