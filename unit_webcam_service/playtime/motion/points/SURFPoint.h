// A blob-like interest point of the SURF point source: its position, Gaussian scale, filter
// response and upright 36-value descriptor. Points match by descriptor distance, and only points
// whose responses have the same sign.
#pragma once

#include "unit_webcam_service/playtime/motion/points/FeaturePoint.h"

#include <vector>

namespace vek::gfx {

class SURFPoint : public FeaturePoint {
public:
  static constexpr int kDescriptorLength = 36;

  SURFPoint(float inX, float inY, double inScale, double inResponse);

  double GetScale() const override { return mScale; }
  // False for responses of opposite sign; otherwise the squared descriptor distance d, which
  // replaces ioBest (true) only when strictly below it.
  bool Match(const FeaturePoint& inOther, double& ioBest) const override;
  // By the size of the response, whatever its sign.
  bool IsStrongerThan(const FeaturePoint& inOther) const override;

  // 2/15 of the interpolated filter size.
  double mScale;
  // Positive for blobs (bright or dark), negative for saddles.
  double mResponse;
  // Unit length (or all zero) once extracted; empty before.
  std::vector<float> mDescriptor;
};

}  // namespace vek::gfx
