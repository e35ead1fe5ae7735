#include "unit_webcam_service/playtime/motion/points/SURFPoint.h"

#include <cmath>

namespace vek::gfx {

SURFPoint::SURFPoint(float inX, float inY, double inScale, double inResponse)
    : FeaturePoint(inX, inY), mScale(inScale), mResponse(inResponse) {}

bool SURFPoint::Match(const FeaturePoint& inOther, double& ioBest) const {
  const SURFPoint& other = static_cast<const SURFPoint&>(inOther);
  if (mResponse * other.mResponse < 0.0) return false;
  // Points without descriptors (none could be made) never match.
  if (mDescriptor.size() != kDescriptorLength || other.mDescriptor.size() != kDescriptorLength) return false;
  // The sum only grows: once it reaches ioBest the point cannot win, and the tracker offers each
  // point many candidates that are far off.
  double d = 0.0;
  for (int block = 0; block < kDescriptorLength; block += 4) {
    for (int i = block; i < block + 4; ++i) {
      const double e = double(mDescriptor[size_t(i)]) - double(other.mDescriptor[size_t(i)]);
      d += e * e;
    }
    if (!(d < ioBest)) return false;
  }
  if (d < ioBest) {
    ioBest = d;
    return true;
  }
  return false;
}

bool SURFPoint::IsStrongerThan(const FeaturePoint& inOther) const {
  return std::fabs(mResponse) > std::fabs(static_cast<const SURFPoint&>(inOther).mResponse);
}

}  // namespace vek::gfx
