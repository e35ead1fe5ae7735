#include "unit_webcam_service/playtime/core/DRgbXyWeighter.h"

#include <cmath>

namespace vek::gfx {

void DRgbWeighter::SetDRgb(int inD) {
  mColourCoefficient = inD == 0 ? 0.0 : -1.0 / (double(inD) * double(inD));
}

DRgbXyWeighter& DRgbXyWeighter::operator=(const DRgbXyWeighter& inOther) {
  mColourCoefficient = inOther.mColourCoefficient;
  mScale = inOther.mScale;
  mPositionCoefficient = inOther.mPositionCoefficient;
  return *this;
}

double DRgbXyWeighter::SetXyScale(double inX) {
  mPositionCoefficient = inX == 0.0 ? 0.0 : -1.0 / inX;
  return mPositionCoefficient;
}

float DRgbXyWeighter::Weight(const SegmentRecord& inA, const SegmentRecord& inB) const {
  const double dr = double(inA.mColour[0]) - inB.mColour[0];
  const double dg = double(inA.mColour[1]) - inB.mColour[1];
  const double db = double(inA.mColour[2]) - inB.mColour[2];
  const double dx = double(inA.mX) - inB.mX;
  const double dy = double(inA.mY) - inB.mY;
  return float(mScale * std::exp(mColourCoefficient * (dr * dr + dg * dg + db * db) +
                                 mPositionCoefficient * (dx * dx + dy * dy)));
}

}  // namespace vek::gfx
