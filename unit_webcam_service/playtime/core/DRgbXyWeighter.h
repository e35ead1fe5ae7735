// Weights from the colour distance of two segments and, optionally, their distance apart:
// scale x exp(colour coefficient x |dRGB|^2 + position coefficient x |dXY|^2).
#pragma once

#include "unit_webcam_service/playtime/core/Weighter.h"

namespace vek::gfx {

class DRgbWeighter : public Weighter {
public:
  // Colour coefficient -1/(d x d), or 0 when d is 0.
  void SetDRgb(int inD);
  double GetColourCoefficient() const { return mColourCoefficient; }
  double GetScale() const { return mScale; }

protected:
  double mColourCoefficient = -1.0 / 1024.0;
  double mScale = 1.0;
};

class DRgbXyWeighter : public DRgbWeighter {
public:
  DRgbXyWeighter() = default;
  DRgbXyWeighter(const DRgbXyWeighter& inOther) = default;
  DRgbXyWeighter& operator=(const DRgbXyWeighter& inOther);

  float Weight(const SegmentRecord& inA, const SegmentRecord& inB) const override;
  void SetScale(double inScale) override { mScale = inScale; }
  // Position coefficient -1/x, or 0 when x is 0; returns the new coefficient.
  double SetXyScale(double inX);
  void SetPositionCoefficient(double inCoefficient) { mPositionCoefficient = inCoefficient; }
  double GetPositionCoefficient() const { return mPositionCoefficient; }

private:
  double mPositionCoefficient = -1.0 / 900.0;
};

}  // namespace vek::gfx
