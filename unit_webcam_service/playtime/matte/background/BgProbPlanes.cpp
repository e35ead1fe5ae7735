#include "unit_webcam_service/playtime/matte/background/BgProbPlanes.h"

#include <algorithm>
#include <limits>
#include <new>

namespace vek::gfx {

bool BgProbPlanes::Allocate(int inWidth, int inHeight) {
  mFloats.reset();
  mBytes.reset();
  mMatched.reset();
  if (inWidth <= 0 || inHeight <= 0) return false;
  const size_t count = size_t(inWidth) * size_t(inHeight);
  if (count / size_t(inWidth) != size_t(inHeight) ||
      count > std::numeric_limits<size_t>::max() / (kFloatPlanes * sizeof(float)))
    return false;
  std::unique_ptr<float[]> floats(new (std::nothrow) float[count * kFloatPlanes]);
  std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[count * kBytePlanes]);
  std::unique_ptr<int32_t[]> matched(new (std::nothrow) int32_t[count]);
  if (!floats || !bytes || !matched) return false;
  mWidth = inWidth;
  mCount = count;
  mFloats = std::move(floats);
  mBytes = std::move(bytes);
  mMatched = std::move(matched);
  std::fill_n(mMatched.get(), count, BgProb().mMatched);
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
