// The counter model's row kernels over its planes (each field of each codeword a row of its own),
// laid out as every kernel with vector twins is (vek/CpuFeatures.h): the plain row runs the
// record's own steps pixel by pixel; the AVX2 twin takes eight pixels a lane each, forms every
// float by the same operations in the same order, and answers how far it got.
#pragma once

#include "unit_webcam_service/playtime/matte/background/BgCounter.h"

#include <cstdint>

namespace vek::gfx {

// One row of the planes; the same offsets in every plane name one pixel.
struct BgCounterRow {
  float* mMean[4][3];
  float* mMaskLevel[4];
  float* mSmoothedGuide[4];
  float* mGuideLevel[4];
  float* mTolerance[4];
  float* mWeight[4];
  uint8_t* mColour[4][3];
  int32_t* mMatched;
};

BgCounter LoadCounterRecord(const BgCounterRow& inRow, int inX);
void StoreCounterRecord(const BgCounterRow& inRow, int inX, const BgCounter& inRecord);

// One frame's match of pixels [inFrom, inTo): three bytes a pixel; with a guide and learn set,
// Learn with the mask and guide bytes, otherwise Observe.
void CounterMatchPlain(const BgCounterRow& inRow, int inFrom, int inTo, const uint8_t* inPixels, const uint8_t* inMask,
                       const uint8_t* inGuide, bool inLearn);
// The default classification of pixels [inFrom, inTo) (inAlternative: the mode-2 rule).
void CounterLevelsPlain(const BgCounterRow& inRow, int inFrom, int inTo, bool inAlternative, uint8_t* outMask);

// Whole rows: the twin where the processor has it, the plain row for the rest.
void CounterMatchRow(const BgCounterRow& inRow, int inWidth, const uint8_t* inPixels, const uint8_t* inMask,
                     const uint8_t* inGuide, bool inLearn);
void CounterDecayRow(const BgCounterRow& inRow, int inWidth, float inRate);
void CounterRemapRow(const BgCounterRow& inRow, int inWidth, const uint8_t* const* inTables);
// The guide level of each pixel's matched codeword smoothed over its neighbours in the rows above
// and below (the row itself at the border) and left and right; reads only colours, guide levels
// and matched indices, so rows may run at once.
void CounterSmoothRow(const BgCounterRow& inAbove, const BgCounterRow& inRow, const BgCounterRow& inBelow,
                      int inWidth);
// The smoothed guide level becomes the matched codeword's guide level.
void CounterCopyBackRow(const BgCounterRow& inRow, int inWidth);
// outColour may be null.
void CounterOutputRow(const BgCounterRow& inRow, int inWidth, int inViewCode, bool inAlternative, uint8_t* outMask,
                      uint8_t* outColour);

#if defined(__x86_64__)
int CounterMatchAVX2(const BgCounterRow& inRow, int inWidth, const uint8_t* inPixels, const uint8_t* inMask,
                     const uint8_t* inGuide, bool inLearn);
int CounterLevelsAVX2(const BgCounterRow& inRow, int inWidth, bool inAlternative, uint8_t* outMask);
#endif

}  // namespace vek::gfx
