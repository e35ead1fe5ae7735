// The effect filter's named colour looks. Each is a set of curves, one per pair of input and output
// channel that contributes; a pair without a curve contributes nothing. The curves are fitted by
// tools/make-colour-looks and kept in ColourLookCurves.cpp.
#pragma once

#include <cstdint>

namespace vek::gfx {

struct ColourLookCurve {
  uint8_t mFrom;  // input channel: 0 red, 1 green, 2 blue
  uint8_t mTo;    // output channel
  uint8_t mValues[256];
};

struct ColourLook {
  const char* mName;
  const ColourLookCurve* mCurves;
  int mCurveCount;
};

inline constexpr int kColourLookCount = 8;

// The looks in the order the effect filter tests and applies them.
const ColourLook& GetColourLook(int inIndex);

// The look as a ColourFilter table: sub-table by input red, green, blue; entry v holds the
// contributions of input v to the output red, green and blue.
void FillColourLookTable(const ColourLook& inLook, uint8_t outTable[3 * 256 * 3]);

}  // namespace vek::gfx
