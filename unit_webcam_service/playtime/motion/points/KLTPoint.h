// The point of the corner point source: its corner strength and the 7 x 7 colour patch around it.
// Points are 16-byte aligned (also when made on worker threads) so patches compare 16 bytes at a
// time.
#pragma once

#include "unit_webcam_service/playtime/motion/points/FeaturePoint.h"
#include "unit_webcam_service/playtime/motion/points/PatchSAD.h"

#include <cstdint>

namespace vek::gfx {

class alignas(16) KLTPoint : public FeaturePoint {
public:
  static constexpr int kRadius = 3;
  static constexpr int kBytes = 147;
  static constexpr int kBlocks = 10;

  // A point at the whole pixel (x, y) of the image: its patch is cut around the pixel moved inside
  // the image; the stored position is the pixel's.
  KLTPoint(const PatchImageView& inImage, int inX, int inY, double inStrength);

  // Compared only within the strength ratio 0.5 .. 2: true, with ioBest lowered, when the patch
  // difference is below ioBest.
  bool Match(const FeaturePoint& inOther, double& ioBest) const override;
  bool IsStrongerThan(const FeaturePoint& inOther) const override;

  double mStrength = 0.0;
  // 7 x 7 pixels of 3 bytes, row after row, then 13 zero bytes.
  alignas(16) uint8_t mPatch[16 * kBlocks];
};

}  // namespace vek::gfx
