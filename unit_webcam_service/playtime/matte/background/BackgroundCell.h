// The colour modes of one cell of the background cell handler.
#pragma once

#include <cstdint>

namespace vek::gfx {

struct BackgroundMode {
  float mColour[3] = {-1000.0f, -1000.0f, -1000.0f};
  float mMeanScore = 0.0f;
  float mCount = 0.0f;

  // sign(mean) x mean^2 x count: negative for a background colour, positive for a foreground one.
  float Strength() const {
    return mMeanScore < 0.0f ? -mMeanScore * mMeanScore * mCount : mMeanScore * mMeanScore * mCount;
  }
};

struct BackgroundCell {
  static constexpr int kModeCount = 10;
  BackgroundMode mModes[kModeCount];

  // Learns the colour with score inScore (-128..127).
  void Learn(const uint8_t* inColour, float inScore);
  // The mode of the most negative strength (the first of equals); -1 when no strength is negative.
  int StrongestBackground() const;
};

}  // namespace vek::gfx
