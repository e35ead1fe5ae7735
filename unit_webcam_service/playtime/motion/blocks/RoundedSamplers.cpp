#include "unit_webcam_service/playtime/motion/blocks/RoundedSamplers.h"

#include "vek/Diagnostics.h"

#include <cmath>

namespace vek::gfx {

int64_t BilinearFirstNeighbour(double inPosition) {
  if (!(inPosition > -1e15)) return int64_t(-1e15);
  if (inPosition > 1e15) return int64_t(1e15);
  return int64_t(std::trunc(inPosition)) - (inPosition < 0 ? 1 : 0);
}

uint8_t RoundBlendToByte(float inValue) {
  float rounded = inValue;
  if (inValue > 0.0f) rounded = inValue + 0.5f;
  else if (inValue < 0.0f) rounded = inValue - 0.5f;
  rounded = std::trunc(rounded);
  if (!(rounded > 0.0f)) return 0;
  return rounded >= 255.0f ? uint8_t(255) : uint8_t(rounded);
}

namespace {

template <int N>
bool SampleRounded(uint8_t* outValue, const Image& inImage, double inX, double inY) {
  if (!inImage.IsValid()) return false;
  VEK_ASSERT(inImage.GetBytesPerPixel() == N);
  const int64_t width = inImage.GetWidth(), height = inImage.GetHeight();
  const int64_t x0 = BilinearFirstNeighbour(inX), y0 = BilinearFirstNeighbour(inY), x1 = x0 + 1, y1 = y0 + 1;
  const bool colIn0 = x0 >= 0 && x0 < width, colIn1 = x1 >= 0 && x1 < width;
  const bool rowIn0 = y0 >= 0 && y0 < height, rowIn1 = y1 >= 0 && y1 < height;
  if (!(colIn0 || colIn1) || !(rowIn0 || rowIn1)) return false;

  const float wx0 = 1.0f - std::fabs(float(inX) - float(x0)), wx1 = 1.0f - wx0;
  const float wy0 = 1.0f - std::fabs(float(inY) - float(y0)), wy1 = 1.0f - wy0;
  // One row of the pair: both pixels blended and rounded, or the inside one as it is.
  auto rowValue = [&](int64_t inRow, uint8_t* outRow) {
    const uint8_t* row = inImage.GetRow(int(inRow));
    if (colIn0 && colIn1) {
      for (int c = 0; c < N; ++c) outRow[c] = RoundBlendToByte(float(row[x0 * N + c]) * wx0 + float(row[x1 * N + c]) * wx1);
    } else {
      const int64_t x = colIn0 ? x0 : x1;
      for (int c = 0; c < N; ++c) outRow[c] = row[x * N + c];
    }
  };
  uint8_t top[N] = {}, bottom[N] = {};
  if (rowIn0) rowValue(y0, top);
  if (rowIn1) rowValue(y1, bottom);
  for (int c = 0; c < N; ++c) {
    if (rowIn0 && rowIn1) outValue[c] = RoundBlendToByte(float(top[c]) * wy0 + float(bottom[c]) * wy1);
    else outValue[c] = rowIn0 ? top[c] : bottom[c];
  }
  return true;
}

}  // namespace

bool SampleBilinearRoundedRGB(uint8_t outValue[3], const Image& inImage, double inX, double inY) {
  return SampleRounded<3>(outValue, inImage, inX, inY);
}

bool SampleBilinearRoundedGrey(uint8_t& outValue, const Image& inImage, double inX, double inY) {
  return SampleRounded<1>(&outValue, inImage, inX, inY);
}

}  // namespace vek::gfx
