// Softening and hardening an 8-bit person matte (255 person, 0 background) in place. Every
// operation takes "UInt8" mattes only and leaves anything else untouched. Rows run on the worker
// pool; the result does not depend on the number of workers.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include <cstdint>

namespace vek::gfx {

// curve[v] = 0 for v below 128, 255 from 128.
void MakeThresholdCurve(uint8_t* outCurve);

// Softens the matte's edge in one of nine ways scaled to its width: 1 to 3 blur the matte's hard
// edge, 4 thresholds, grows and blurs, 5 to 8 lay a linear ramp across the contour, 9 anti-aliases
// the thresholded matte. False, with the matte unchanged, for another mode or a matte that is not
// "UInt8" (or when memory runs out).
bool FeatherAlpha(Image& ioMatte, int inMode);

// The radius mode inMode uses on a matte inWidth pixels wide; 0 for mode 9 and modes it lacks.
int FeatherRadius(int inMode, uint32_t inWidth);

// Thresholds the matte at 128, then ramps it across the contour: a pixel at signed city-block ring
// distance d from the contour (0 on the person's boundary pixels, positive outward, negative
// inward) becomes 255 - clamp(e + d, 0, a + 1) x 255 / (a + 1) with e = min(a, b), out to a - e
// rings outside and e - 1 rings inside. a is held to 1..254 and b to 0 and above.
void RampAlphaEdge(Image& ioMatte, int inOuterRadius, int inInnerDepth);

// Every destination pixel within the source's size becomes curve[source]. The destination may be
// the source. Nothing is written unless both are "UInt8" and the destination is at least the
// source's size.
void RemapAlpha(const Image& inSource, const uint8_t* inCurve, Image& ioDestination);

}  // namespace vek::gfx
