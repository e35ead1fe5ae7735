#include "unit_webcam_service/playtime/torso/models/TorsoMoves.h"

#include "vek/Random.h"

#include <algorithm>

namespace vek::gfx {

namespace {

double ChosenStep(double inStep) {
  if (inStep != 0.0) return inStep;
  const double u1 = UniformRand();
  return u1 * UniformRand();
}

float MoveCoordinate(float inValue, double inLow, double inHigh, double inStep) {
  if (inLow == inHigh) return float(inLow);
  const double target = inLow + UniformRand() * (inHigh - inLow);
  const double moved = inValue + (target - inValue) * inStep;
  return float(std::max(inLow, std::min(moved, inHigh)));
}

}  // namespace

double UniformRand() { return Rand15() / double(kRand15Max); }

double MoveTowards(double inValue, double inLow, double inHigh, double inStep) {
  const double step = ChosenStep(inStep);
  const double u = UniformRand();
  return inValue + ((inHigh - inLow) * u + inLow - inValue) * step;
}

void MovePointTowards(TorsoPoint& ioPoint, const TorsoRange& inRange, double inStep) {
  const double step = ChosenStep(inStep);
  ioPoint.mX = MoveCoordinate(ioPoint.mX, inRange.mX0, inRange.mX1, step);
  ioPoint.mY = MoveCoordinate(ioPoint.mY, inRange.mY0, inRange.mY1, step);
}

}  // namespace vek::gfx
