// The probability model's row kernels over its planes (each field of each mode a row of its own),
// laid out as every kernel with vector twins is (vek/CpuFeatures.h): the plain row runs the
// record's own steps pixel by pixel; the AVX2 twin takes four pixels a lane each in double
// precision, in the same order, with one exp that both share, and answers how far it got.
#pragma once

#include "unit_webcam_service/playtime/matte/background/BgProb.h"

#include <cstdint>

namespace vek::gfx {

// One row of the planes; the same offsets in every plane name one pixel.
struct BgProbRow {
  float* mMean[2][3];
  float* mVariance[2];
  float* mBackgroundness[2];
  float* mWeight[2];
  uint8_t* mColour[2][3];
  int32_t* mMatched;
};

BgProb LoadProbRecord(const BgProbRow& inRow, int inX);
void StoreProbRecord(const BgProbRow& inRow, int inX, const BgProb& inRecord);

// e^x for the likelihoods, to within a few units in the last place, for x from -708 on (and
// not-a-numbers); the twin's lanes give the same bits.
double LikelihoodExp(double inX);

// One frame's update of pixels [inFrom, inTo): three bytes a pixel, a mask byte and a guide byte
// each (a null guide reads as the missing-guide level and never learns).
void ProbUpdatePlain(const BgProbRow& inRow, int inFrom, int inTo, const uint8_t* inPixels, const uint8_t* inMask,
                     const uint8_t* inGuide, bool inLearn);
// The level of the matched mode (the default view) of pixels [inFrom, inTo).
void ProbLevelsPlain(const BgProbRow& inRow, int inFrom, int inTo, uint8_t* outMask);

// Whole rows: the twin where the processor has it, the plain row for the rest.
void ProbUpdateRow(const BgProbRow& inRow, int inWidth, const uint8_t* inPixels, const uint8_t* inMask,
                   const uint8_t* inGuide, bool inLearn);
void ProbDecayRow(const BgProbRow& inRow, int inWidth, float inRate);
void ProbRemapRow(const BgProbRow& inRow, int inWidth, const uint8_t* const* inTables);
// outColour may be null.
void ProbOutputRow(const BgProbRow& inRow, int inWidth, int inViewCode, uint8_t* outMask, uint8_t* outColour);

#if defined(__x86_64__)
int ProbUpdateAVX2(const BgProbRow& inRow, int inWidth, const uint8_t* inPixels, const uint8_t* inMask,
                   const uint8_t* inGuide, bool inLearn);
int ProbLevelsAVX2(const BgProbRow& inRow, int inWidth, uint8_t* outMask);
#endif

}  // namespace vek::gfx
