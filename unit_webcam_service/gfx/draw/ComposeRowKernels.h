// The compositing row of three-byte pixels, laid out as every kernel with vector twins is
// (vek/CpuFeatures.h): the plain row, and its AVX2 twin, which covers the start of the row and says
// how far it got; the plain row does the rest. Both give the same bytes.
#pragma once

#include <cstdint>

namespace vek::gfx {

// Foreground pixels over the destination row through their matte bytes: with a = inCurve[matte], a
// pixel is left at a = 0, becomes the foreground at a = 255, else each byte c moves to
// c + ((a x (g - c)) >> 8) for the foreground byte g.
void ComposeRowRGB8Plain(uint8_t* ioDst, const uint8_t* inFg, const uint8_t* inMatte, int inCount,
                         const uint8_t* inCurve);

#if defined(__x86_64__)
// The first multiple of 16 pixels of ComposeRowRGB8Plain; returns how many it did.
int ComposeRowRGB8AVX2(uint8_t* ioDst, const uint8_t* inFg, const uint8_t* inMatte, int inCount,
                       const uint8_t* inCurve);
#endif

}  // namespace vek::gfx
