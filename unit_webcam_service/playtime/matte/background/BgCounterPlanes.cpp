#include "unit_webcam_service/playtime/matte/background/BgCounterPlanes.h"
#include "unit_webcam_service/playtime/matte/background/BgPlaneMemory.h"

#include <algorithm>

namespace vek::gfx {

bool BgCounterPlanes::Allocate(int inWidth, int inHeight) {
  if (!AllocateBgPlaneMemory(inWidth, inHeight, kFloatPlanes, kBytePlanes, mFloats, mBytes, mMatched)) return false;
  mWidth = inWidth;
  const BgCounter initial;
  for (int y = 0; y < inHeight; ++y) {
    const BgCounterRow row = Row(y);
    for (int x = 0; x < inWidth; ++x) StoreCounterRecord(row, x, initial);
  }
  return true;
}

BgCounterRow BgCounterPlanes::Row(int inY) const {
  const size_t width = size_t(mWidth);
  float* floats = mFloats.get() + size_t(inY) * width * kFloatPlanes;
  uint8_t* bytes = mBytes.get() + size_t(inY) * width * kBytePlanes;
  BgCounterRow row;
  for (int i = 0; i < 4; ++i) {
    float* codeword = floats + size_t(8 * i) * width;
    for (int k = 0; k < 3; ++k) {
      row.mMean[i][k] = codeword + size_t(k) * width;
      row.mColour[i][k] = bytes + size_t(3 * i + k) * width;
    }
    row.mMaskLevel[i] = codeword + 3 * width;
    row.mSmoothedGuide[i] = codeword + 4 * width;
    row.mGuideLevel[i] = codeword + 5 * width;
    row.mTolerance[i] = codeword + 6 * width;
    row.mWeight[i] = codeword + 7 * width;
  }
  row.mMatched = mMatched.get() + size_t(inY) * width;
  return row;
}

}  // namespace vek::gfx
