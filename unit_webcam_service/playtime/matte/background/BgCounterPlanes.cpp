#include "unit_webcam_service/playtime/matte/background/BgCounterPlanes.h"

#include <algorithm>
#include <limits>
#include <new>

namespace vek::gfx {

bool BgCounterPlanes::Allocate(int inWidth, int inHeight) {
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
  mFloats = std::move(floats);
  mBytes = std::move(bytes);
  mMatched = std::move(matched);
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
