// The upright 36-value descriptors of the SURF point source: Haar wavelet responses on a 13 x 13
// grid of samples around each point, spaced by its scale and weighted by a Gaussian, summed over
// 3 x 3 overlapping sub-regions (sum of dx, sum of dy, sum of |dx|, sum of |dy|) and normalised
// to unit length. The points are shared among the workers of one pool request by index.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include <atomic>
#include <cstddef>
#include <vector>

namespace vek::gfx {

class FeaturePoint;
class SURFPoint;

class USURF32Extractor {
public:
  static constexpr int kRadius = 6;
  static constexpr int kSide = 2 * kRadius + 1;

  // inPoints: SURF points only; inIntegral: the "Int32" integral image of their frame.
  USURF32Extractor(const Image& inIntegral, const std::vector<FeaturePoint*>& inPoints);

  void Extract();
  // A worker's routine: claims points a few at a time until none are left.
  void Run(int inWorker);

  // The descriptor of one point.
  static void Describe(const int32_t* inIntegral, int inStride, int inIntegralWidth, int inIntegralHeight,
                       SURFPoint& ioPoint);
  // G(a, b) = exp(-(a^2 + b^2) / 2) for a (row) and b (column) from -6 to 6, row-major; made once
  // per process on first use.
  static const double* GetWeights();

private:
  const Image& mIntegral;
  const std::vector<FeaturePoint*>& mPoints;
  std::atomic<size_t> mNextPoint{0};
};

}  // namespace vek::gfx
