#include "unit_webcam_service/playtime/matte/background/BackgroundCell.h"

#include <algorithm>
#include <cmath>

namespace vek::gfx {

namespace {

constexpr float kMatchDistance = 32.0f;
constexpr float kModeMaxCount = 300.0f;
// With this many modes of background strength or more a background score may replace one of them.
constexpr int kMaxKeptForeground = 5;

float ModeColourDistance(const float* inColour, const uint8_t* inPixel) {
  return std::fabs(inColour[0] - float(inPixel[0])) + std::fabs(inColour[1] - float(inPixel[1])) +
         std::fabs(inColour[2] - float(inPixel[2]));
}

}  // namespace

void BackgroundCell::Learn(const uint8_t* inColour, float inScore) {
  // The best-supported mode near the colour, if any.
  int match = -1;
  float matchMagnitude = 0.0f;
  for (int i = 0; i < kModeCount; ++i) {
    if (ModeColourDistance(mModes[i].mColour, inColour) > kMatchDistance) continue;
    const float magnitude = std::fabs(mModes[i].Strength());
    if (magnitude > matchMagnitude) {
      match = i;
      matchMagnitude = magnitude;
    }
  }
  if (match >= 0) {
    BackgroundMode& mode = mModes[match];
    mode.mCount = std::min(mode.mCount + 1.0f, kModeMaxCount);
    const float h = 1.0f / mode.mCount;
    mode.mMeanScore += (inScore - mode.mMeanScore) * h;
    for (int c = 0; c < 3; ++c) mode.mColour[c] += (float(inColour[c]) - mode.mColour[c]) * h;
    return;
  }

  int nonNegative = 0;
  int weakestNonNegative = -1;
  int weakestNegative = -1;
  int weakest = 0;
  for (int i = 0; i < kModeCount; ++i) {
    const float s = mModes[i].Strength();
    if (s >= 0.0f) {
      ++nonNegative;
      if (weakestNonNegative < 0 || s < mModes[weakestNonNegative].Strength()) weakestNonNegative = i;
    } else if (weakestNegative < 0 || s > mModes[weakestNegative].Strength()) {
      weakestNegative = i;
    }
    if (std::fabs(s) < std::fabs(mModes[weakest].Strength())) weakest = i;
  }
  int replaced = inScore < 0.0f && nonNegative <= kMaxKeptForeground ? weakestNegative : weakestNonNegative;
  // Ten background modes and a score that is not background: the weakest mode of all goes.
  if (replaced < 0) replaced = weakest;
  BackgroundMode& mode = mModes[replaced];
  for (int c = 0; c < 3; ++c) mode.mColour[c] = float(inColour[c]);
  mode.mMeanScore = inScore;
  mode.mCount = 1.0f;
}

int BackgroundCell::StrongestBackground() const {
  int best = -1;
  float bestStrength = 0.0f;
  for (int i = 0; i < kModeCount; ++i) {
    const float s = mModes[i].Strength();
    if (s < bestStrength) {
      best = i;
      bestStrength = s;
    }
  }
  return best;
}

}  // namespace vek::gfx
