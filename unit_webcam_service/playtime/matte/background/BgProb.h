// The probability model's record of one pixel: two Gaussian colour modes, each with a mixture
// weight and a backgroundness learned from the mask, and the mode the last frame matched.
#pragma once

#include <cstdint>

namespace vek::gfx {

struct BgMode {
  // An empty or reset mode shows the marker colour.
  float mMean[3] = {255.0f, 0.0f, 255.0f};
  float mVariance = 50.0f;
  float mBackgroundness = 1.0f;  // 1: pure background
  float mWeight = 0.0f;          // 0: empty
  uint8_t mColour[3] = {255, 0, 255};

  void Clear() { *this = BgMode(); }
};

struct BgProb {
  // Below this likelihood no mode explains the colour, and a mode this light is forgotten.
  static constexpr double kMinimumLikelihood = 0.005;
  static constexpr float kForgottenWeight = 0.05f;
  static constexpr float kFreshVariance = 50.0f;
  // The guide byte that leaves the background share of a new mode as the mask gave it.
  static constexpr int kNeutralGuide = 128;
  // What a missing guide reads as.
  static constexpr uint8_t kMissingGuide = 225;
  // Below this exponent a mode's likelihood counts as 0: e^x is under every weight's reach there.
  static constexpr double kExpCut = -708.0;

  BgMode mModes[2];
  int32_t mMatched = -1;

  // One frame's pixel with its mask byte and guide byte (225 stands for a missing guide).
  void Observe(const uint8_t* inPixel, uint8_t inMask, uint8_t inGuide) { Match(inPixel, inMask, inGuide, false); }
  void Learn(const uint8_t* inPixel, uint8_t inMask, uint8_t inGuide) { Match(inPixel, inMask, inGuide, true); }
  void Decay(float inRate);
  void RemapColour(const uint8_t* const* inTables);
  // The more background-like mode (mode 0 on equal values); a mode that is empty never is.
  int Dominant() const;
  uint8_t Output(int inViewCode, uint8_t* outColour) const;
  static uint8_t Level(const BgMode& inMode) { return LevelOf(inMode.mBackgroundness); }
  static uint8_t LevelOf(float inBackgroundness);
  static void UpdateMode(BgMode& ioMode, const uint8_t* inPixel, double inTarget, double inShare);

private:
  void Match(const uint8_t* inPixel, uint8_t inMask, uint8_t inGuide, bool inLearn);
};

}  // namespace vek::gfx
