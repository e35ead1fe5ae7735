#include "unit_webcam_service/playtime/motion/points/KLTPoint.h"

#include <cstring>

namespace vek::gfx {

KLTPoint::KLTPoint(const PatchImageView& inImage, int inX, int inY, double inStrength)
    : FeaturePoint(float(inX), float(inY)), mStrength(inStrength) {
  int x = inX, y = inY;
  SnipPatch(inImage, x, y, mPatch, kRadius);
  std::memset(mPatch + kBytes, 0, sizeof(mPatch) - kBytes);
}

bool KLTPoint::Match(const FeaturePoint& inOther, double& ioBest) const {
  const KLTPoint& other = static_cast<const KLTPoint&>(inOther);
  if (other.mStrength * 0.5 > mStrength || mStrength > other.mStrength * 2.0) return false;
  const double difference = PatchSAD(mPatch, other.mPatch, kBytes, kBlocks);
  if (!(ioBest > difference)) return false;
  ioBest = difference;
  return true;
}

bool KLTPoint::IsStrongerThan(const FeaturePoint& inOther) const {
  return mStrength > static_cast<const KLTPoint&>(inOther).mStrength;
}

}  // namespace vek::gfx
