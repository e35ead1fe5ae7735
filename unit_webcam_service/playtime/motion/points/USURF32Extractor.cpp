#include "unit_webcam_service/playtime/motion/points/USURF32Extractor.h"

#include "unit_webcam_service/gfx/image/PoolJob.h"
#include "unit_webcam_service/playtime/motion/points/SURFPoint.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

namespace vek::gfx {

namespace {

using WeightTable = std::array<double, USURF32Extractor::kSide * USURF32Extractor::kSide>;

WeightTable MakeWeights() {
  WeightTable weights{};
  for (int a = -USURF32Extractor::kRadius; a <= USURF32Extractor::kRadius; ++a)
    for (int b = -USURF32Extractor::kRadius; b <= USURF32Extractor::kRadius; ++b)
      weights[size_t((a + USURF32Extractor::kRadius) * USURF32Extractor::kSide + b + USURF32Extractor::kRadius)] =
          std::exp(-double(a * a + b * b) / 2.0);
  return weights;
}

// A point's descriptor weighs 169 samples of two box-sum differences each: some 0.9 us on one
// thread at 320x180, 2,500 light pixels' work.
constexpr int64_t kPointWork = 2500;

// Sum over rows r0..r1 and columns c0..c1 of the frame (inclusive).
int32_t BoxSum(const int32_t* inIntegral, int inStride, int inR0, int inR1, int inC0, int inC1) {
  const int32_t* top = inIntegral + ptrdiff_t(inR0) * inStride;
  const int32_t* bottom = inIntegral + ptrdiff_t(inR1 + 1) * inStride;
  return (bottom[inC1 + 1] - top[inC1 + 1]) - (bottom[inC0] - top[inC0]);
}

}  // namespace

const double* USURF32Extractor::GetWeights() {
  static const WeightTable weights = MakeWeights();
  return weights.data();
}

USURF32Extractor::USURF32Extractor(const Image& inIntegral, const std::vector<FeaturePoint*>& inPoints)
    : mIntegral(inIntegral), mPoints(inPoints) {}

void USURF32Extractor::Extract() {
  if (mPoints.empty() || !mIntegral.GetRow(0)) return;
  GetWeights();
  mNextPoint.store(0, std::memory_order_relaxed);
  RunJobOnPool(*this, &USURF32Extractor::Run, nullptr, kPointWork * int64_t(mPoints.size()));
}

void USURF32Extractor::Run(int) {
  const int32_t* integral = reinterpret_cast<const int32_t*>(mIntegral.GetRow(0));
  const int stride = mIntegral.GetStride() / int(sizeof(int32_t));
  ForEachClaimedRow(mNextPoint, mPoints.size(), size_t(RowsPerClaim(kPointWork)), [&](size_t k) {
    Describe(integral, stride, int(mIntegral.GetWidth()), int(mIntegral.GetHeight()),
             *static_cast<SURFPoint*>(mPoints[k]));
  });
}

void USURF32Extractor::Describe(const int32_t* inIntegral, int inStride, int inIntegralWidth, int inIntegralHeight,
                                SURFPoint& ioPoint) {
  const double* weights = GetWeights();
  const double s = ioPoint.mScale;
  const int h = std::max(1, int(s));
  // The weighted responses of every sample; 0 where the wavelet would leave the frame.
  double dx[kSide * kSide], dy[kSide * kSide];
  for (int a = -kRadius; a <= kRadius; ++a) {
    const int y = int(a * s + ioPoint.mY + 0.5);
    for (int b = -kRadius; b <= kRadius; ++b) {
      const int index = (a + kRadius) * kSide + b + kRadius;
      const int x = int(b * s + ioPoint.mX + 0.5);
      if (y < h || y > inIntegralHeight - 1 - h || x <= h || x >= inIntegralWidth - 1 - h) {
        dx[index] = dy[index] = 0.0;
        continue;
      }
      const int32_t right = BoxSum(inIntegral, inStride, y - h, y + h - 1, x, x + h - 1);
      const int32_t left = BoxSum(inIntegral, inStride, y - h, y + h - 1, x - h, x - 1);
      const int32_t bottom = BoxSum(inIntegral, inStride, y, y + h - 1, x - h, x + h - 1);
      const int32_t top = BoxSum(inIntegral, inStride, y - h, y - 1, x - h, x + h - 1);
      dx[index] = double(right - left) * weights[index];
      dy[index] = double(bottom - top) * weights[index];
    }
  }
  double values[SURFPoint::kDescriptorLength];
  double squares = 0.0;
  for (int p = 0; p < 3; ++p) {
    for (int q = 0; q < 3; ++q) {
      double sx = 0.0, sy = 0.0, ax = 0.0, ay = 0.0;
      for (int r = 4 * p; r <= 4 * p + 4; ++r) {
        for (int c = 4 * q; c <= 4 * q + 4; ++c) {
          const double u = dx[r * kSide + c], v = dy[r * kSide + c];
          sx += u;
          sy += v;
          ax += std::fabs(u);
          ay += std::fabs(v);
        }
      }
      double* out = values + 4 * (3 * p + q);
      out[0] = sx;
      out[1] = sy;
      out[2] = ax;
      out[3] = ay;
      squares += sx * sx + sy * sy + ax * ax + ay * ay;
    }
  }
  const double norm = squares > 0.0 ? std::sqrt(squares) : 1.0;
  try {
    ioPoint.mDescriptor.resize(SURFPoint::kDescriptorLength);
  } catch (const std::bad_alloc&) {
    // Left without a descriptor, the point matches nothing.
    return;
  }
  for (int i = 0; i < SURFPoint::kDescriptorLength; ++i) ioPoint.mDescriptor[size_t(i)] = float(values[i] / norm);
}

}  // namespace vek::gfx
