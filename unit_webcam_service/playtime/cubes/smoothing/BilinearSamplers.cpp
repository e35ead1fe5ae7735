#include "unit_webcam_service/playtime/cubes/smoothing/BilinearSamplers.h"

#include "unit_webcam_service/gfx/image/ChannelRules.h"

#include "vek/Diagnostics.h"

#include <cmath>
#include <cstring>

namespace vek {

namespace {

// The four neighbours of a position and the weights of the first of each pair.
struct Neighbours {
  int64_t mX0, mY0;
  float mA, mB;
};

inline int64_t Floor(double inValue) {
  // Truncation toward zero, one below for negative positions (so -1.0 gives -2).
  return gfx::channel::TruncSat32(inValue) - (inValue < 0 ? 1 : 0);
}

inline float FirstWeight(double inPosition, int64_t inFirst) {
  const float offset = float(inPosition) - float(inFirst);
  return float(1.0 - std::fabs(double(offset)));
}

inline bool Inside(int64_t inX, int64_t inY, int64_t inWidth, int64_t inHeight) {
  return inX >= 0 && inX < inWidth && inY >= 0 && inY < inHeight;
}

// C blends N channels of type T of two values; Fetch reads a pixel's channels.
template <int N, class T, class Blend>
bool Sample(T* outValue, const gfx::Image& inImage, int inPixelSize, double inX, double inY, Blend&& inBlend) {
  if (!inImage.IsValid()) return false;
  VEK_ASSERT(inImage.GetBytesPerPixel() == inPixelSize);
  const int64_t width = inImage.GetWidth(), height = inImage.GetHeight();
  const int64_t x0 = Floor(inX), y0 = Floor(inY), x1 = x0 + 1, y1 = y0 + 1;
  const bool in00 = Inside(x0, y0, width, height), in10 = Inside(x1, y0, width, height);
  const bool in01 = Inside(x0, y1, width, height), in11 = Inside(x1, y1, width, height);
  if (!in00 && !in10 && !in01 && !in11) return false;
  const float a = FirstWeight(inX, x0), b = FirstWeight(inY, y0);
  auto fetch = [&](int64_t inPx, int64_t inPy, T* outPixel) {
    std::memcpy(outPixel, inImage.GetRow(int(inPy)) + inPx * inPixelSize, sizeof(T) * N);
  };
  // One row of the pair: both pixels blended, or the inside one whole.
  auto rowValue = [&](int64_t inRow, bool inFirst, bool inSecond, T* outRow) {
    if (inFirst && inSecond) {
      T p[N], q[N];
      fetch(x0, inRow, p);
      fetch(x1, inRow, q);
      for (int i = 0; i < N; ++i) outRow[i] = inBlend(p[i], a, q[i], 1.0f - a);
    } else {
      fetch(inFirst ? x0 : x1, inRow, outRow);
    }
  };
  T top[N], bottom[N];
  const bool hasTop = in00 || in10, hasBottom = in01 || in11;
  if (hasTop) rowValue(y0, in00, in10, top);
  if (hasBottom) rowValue(y1, in01, in11, bottom);
  if (hasTop && hasBottom) {
    for (int i = 0; i < N; ++i) outValue[i] = inBlend(top[i], b, bottom[i], 1.0f - b);
  } else {
    std::memcpy(outValue, hasTop ? top : bottom, sizeof(T) * N);
  }
  return true;
}

// Bytes: each product in float, scaled by 1/255 and back by 255 in double, then truncated.
inline uint8_t BlendBytes(uint8_t inP, float inWp, uint8_t inQ, float inWq) {
  const double sum = double(float(inP) * inWp) * gfx::channel::kInv255 + double(float(inQ) * inWq) * gfx::channel::kInv255;
  return uint8_t(gfx::channel::TruncSat32(sum * 255.0));
}

inline float BlendFloats(float inP, float inWp, float inQ, float inWq) {
  return float(double(inP) * double(inWp) + double(inQ) * double(inWq));
}

}  // namespace

bool SampleBilinearRGB(uint8_t outValue[3], const gfx::Image& inImage, double inX, double inY) {
  return Sample<3, uint8_t>(outValue, inImage, 3, inX, inY, BlendBytes);
}

bool SampleBilinearGrey(uint8_t& outValue, const gfx::Image& inImage, double inX, double inY) {
  return Sample<1, uint8_t>(&outValue, inImage, 1, inX, inY, BlendBytes);
}

}  // namespace vek

namespace vek::gfx {

bool SampleCubeBilinear(float outValue[3], const Image& inImage, double inX, double inY) {
  return vek::Sample<3, float>(outValue, inImage, 12, inX, inY, vek::BlendFloats);
}

}  // namespace vek::gfx
