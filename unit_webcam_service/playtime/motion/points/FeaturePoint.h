// A feature point of a point detector, as the point tracker sees it: a position and a way to
// compare it with another point of the same detector.
#pragma once

namespace vek::gfx {

class FeaturePoint {
public:
  FeaturePoint() = default;
  FeaturePoint(float inX, float inY) : mX(inX), mY(inY) {}
  virtual ~FeaturePoint() = default;

  // The detection scale where the detector has one, else 0.
  virtual double GetScale() const { return 0.0; }
  // Only ever called with a point of the same kind: true, with ioBest lowered to the difference,
  // when the other point is a candidate and differs by less than ioBest.
  virtual bool Match(const FeaturePoint& inOther, double& ioBest) const = 0;
  virtual bool IsStrongerThan(const FeaturePoint& inOther) const = 0;

  // The position in image pixels.
  float mX = 0.0f;
  float mY = 0.0f;
};

}  // namespace vek::gfx
