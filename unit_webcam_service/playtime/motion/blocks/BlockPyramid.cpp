#include "unit_webcam_service/playtime/motion/blocks/BlockPyramid.h"

#include "unit_webcam_service/gfx/draw/ImageDrawing.h"

#include <algorithm>
#include <cmath>

namespace vek::gfx {

namespace {

// The level count's rounding: to single precision first, then half away from zero.
int32_t RoundLevels(double inValue) {
  float value = float(inValue);
  if (value > 0.0f) value += 0.5f;
  else if (value < 0.0f) value -= 0.5f;
  // A zero radius or block size gives an infinite logarithm; keep the conversion defined.
  if (!(value > -1024.0f)) return -1024;
  return value < 1024.0f ? int32_t(value) : 1024;
}

double Log2(double inValue) { return std::log(inValue) / std::log(2.0); }

// Filter selector of the pyramid's drawing.
constexpr uint32_t kPyramidBlitFlags = 4;

}  // namespace

int32_t PyramidLevelCount(int32_t inWidth, int32_t inHeight, int32_t inRadius, int32_t inBlockSize) {
  const double fifth = double(0.2f);
  const int32_t byRange = RoundLevels(Log2(fifth * std::max(inWidth, inHeight) / inRadius) + 1.0);
  int32_t byBlock = RoundLevels(Log2(std::min(inWidth, inHeight) / (inBlockSize * 0.5)) + 1.0);
  if (inBlockSize >= inWidth && inBlockSize >= inHeight) return 1;
  // A shift of 31 or more (or a negative one) would be undefined; such a level count is cut below.
  const int64_t scale = byBlock >= 0 && byBlock < 62 ? (int64_t(1) << byBlock) : 0;
  if (scale > 0 && (inWidth / scale < inBlockSize || inHeight / scale < inBlockSize)) --byBlock;
  const int32_t levels = std::min(byRange, byBlock);
  return levels > 0 ? levels : 1;
}

bool BuildImagePyramid(int32_t inLevelCount, Image* ioLevels) {
  if (inLevelCount <= 0 || ioLevels == nullptr || !ioLevels[0].IsValid()) return false;
  for (int32_t i = 1; i < inLevelCount; ++i) {
    if (!ioLevels[i].IsValid()) return false;
    if (!BlitImage(ioLevels[i - 1], ioLevels[i], kPyramidBlitFlags)) return false;
  }
  return true;
}

void SetUniformMargins(int32_t inValue, int32_t, IntPair& outLow, IntPair& outHigh) {
  outLow = IntPair{inValue, inValue};
  outHigh = IntPair{inValue, inValue};
}

void ScaleMarginsToLevel(int32_t inLevel, IntPair inLow, IntPair inHigh, IntPair& outLow, IntPair& outHigh) {
  const double scale = double(int64_t(1) << std::clamp(inLevel, 0, 62));
  const auto scaled = [scale](int32_t inMargin) { return int32_t(std::trunc(inMargin / scale + 0.5)); };
  outLow = IntPair{scaled(inLow.mX), scaled(inLow.mY)};
  outHigh = IntPair{scaled(inHigh.mX), scaled(inHigh.mY)};
}

}  // namespace vek::gfx
