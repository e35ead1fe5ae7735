// The counter model's record of one pixel: four colour codewords, sorted so that codeword 0 is
// the most trusted background colour, and the index of the one the last frame matched. The model
// keeps its records as planes (BgCounterPlanes); a record is the plain rows' unit of work.
#pragma once

#include <cstdint>

namespace vek::gfx {

struct BgCodeword {
  float mMean[3] = {0.0f, 0.0f, 0.0f};
  float mMaskLevel = 0.0f;
  float mSmoothedGuide = 0.0f;
  float mGuideLevel = 255.0f;  // 255: not learned
  float mTolerance = 4.0f;
  float mWeight = 0.0f;  // below 1 the codeword is empty
  uint8_t mColour[3] = {0, 0, 0};

  void Clear();
};

struct BgCounter {
  // A colour matches a codeword when its L1 distance, less twice the learned spread, is below this.
  static constexpr int kMatchDistance = 8;
  static constexpr float kHitWeight = 5.0f;
  static constexpr float kMatureWeight = 50.0f;
  static constexpr float kWeightCapLearning = 3750.0f;
  static constexpr float kWeightCapObserving = 250.0f;
  static constexpr float kYoungToleranceCap = 63.0f;
  // A guide level from here on means "probably foreground": the spread then only shrinks.
  static constexpr float kForegroundGuide = 100.0f;

  BgCodeword mCodewords[4];
  int32_t mMatched = 0;

  // One frame's pixel without a guide, and with the mask byte and the guide byte.
  void Observe(const uint8_t* inPixel);
  void Learn(const uint8_t* inPixel, uint8_t inMask, uint8_t inGuide);
  void Decay(float inRate);
  // Carries every live codeword's colour through the tone tables; a big jump costs trust.
  void RemapColour(const uint8_t* const* inTables);

  // The mask byte of a debug view or, for any other code, of the default classification;
  // inAlternative is the mode-2 rule. outColour, when given, receives the views 1 and 3 colour.
  uint8_t Output(int inViewCode, bool inAlternative, uint8_t* outColour) const;
  uint8_t MaskLevelOf() const;

  static void UpdateCodeword(BgCodeword& ioCodeword, const uint8_t* inPixel, uint8_t inMask, uint8_t inGuide,
                             bool inTracking);

private:
  void Match(const uint8_t* inPixel, bool inLearn, uint8_t inMask, uint8_t inGuide);
};

}  // namespace vek::gfx
