#include "unit_webcam_service/playtime/torso/cues/MovingWindowMean.h"

namespace vek::gfx {

void MovingWindowMean::Add(double inValue) {
  mSum += inValue;
  mValues.push_back(inValue);
  if (int(mValues.size()) > mWindow) {
    mSum -= mValues.front();
    mValues.pop_front();
  }
}

}  // namespace vek::gfx
