// The counter model's record of one pixel: four colour codewords, sorted so that codeword 0 is
// the most trusted background colour, and the index of the one the last frame matched.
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
  BgCodeword mCodewords[4];
  int32_t mMatched = 0;

  // One frame's pixel without a guide, and with the mask byte and the guide byte.
  void Observe(const uint8_t* inPixel);
  void Learn(const uint8_t* inPixel, uint8_t inMask, uint8_t inGuide);
  void Decay(float inRate);
  // Carries every live codeword's colour through the tone tables; a big jump costs trust.
  void RemapColour(const uint8_t* const* inTables);
  // inNeighbours: the records above, below, left and right (the record itself at the border).
  void SmoothGuide(const BgCounter* const* inNeighbours);

  // The mask byte of a debug view or, for any other code, of the default classification;
  // inAlternative is the mode-2 rule. outColour, when given, receives the views 1 and 3 colour.
  uint8_t Output(int inViewCode, bool inAlternative, uint8_t* outColour) const;
  uint8_t MaskLevelOf() const;

  // Whole rows of records, so the per-pixel steps inline into their loops.
  static void DecayRow(BgCounter* ioRecords, int inCount, float inRate);
  static void RemapRow(BgCounter* ioRecords, int inCount, const uint8_t* const* inTables);
  static void ObserveRow(BgCounter* ioRecords, int inCount, const uint8_t* inPixels);
  static void LearnRow(BgCounter* ioRecords, int inCount, const uint8_t* inPixels, const uint8_t* inMask,
                       const uint8_t* inGuide);
  // outColour may be null.
  static void OutputRow(const BgCounter* inRecords, int inCount, int inViewCode, bool inAlternative, uint8_t* outMask,
                        uint8_t* outColour);

  static void UpdateCodeword(BgCodeword& ioCodeword, const uint8_t* inPixel, uint8_t inMask, uint8_t inGuide,
                             bool inTracking);

private:
  void Match(const uint8_t* inPixel, bool inLearn, uint8_t inMask, uint8_t inGuide);
};

}  // namespace vek::gfx
