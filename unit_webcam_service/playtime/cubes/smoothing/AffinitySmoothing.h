// Smoothing of an 8-bit single-channel image along a colour guide by directed affinity sweeps, no
// iterations: raising sweeps give an upper envelope, lowering sweeps a lower one, the result is
// their mean. The one-pass form instead builds a map from 255 at the bottom to 0 above the top that
// falls back to a vertical ramp wherever the vertical affinity is weak. Everything runs on the
// calling thread.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include <cstdint>

namespace vek {

// Smooths the rows [inFirstRow, inEndRow) of ioValue (UInt8, the guide's size) along inGuide (8-bit
// colour, 4 bytes per pixel when its format has alpha, else 3). The two-pass form starts from
// inSource (ioValue itself in the stage's call). The mask, inUnusedInt, inUnusedFlag and inMode
// are not read. A value image of another size than the guide is left as it is.
void SmoothByAffinity(const gfx::Image& inGuide, gfx::Image& ioValue, const gfx::Image& inSource,
                      const gfx::Image& inMask, int32_t inFirstRow, int32_t inEndRow, int32_t inUnusedInt,
                      bool inUnusedFlag, bool inTwoPass, int32_t inMode);

// The affinities of every pixel to its left (outHorizontal, 0 in column 0) and upper neighbour
// (outVertical, 255 in row 0): 255 up to a colour distance of 4, falling to 0 at 36. Both outputs
// are UInt8 images of the guide's size.
void CalcAffinityRGBA(const gfx::Image& inGuide, gfx::Image& outHorizontal, gfx::Image& outVertical);
void CalcAffinityRGB(const gfx::Image& inGuide, gfx::Image& outHorizontal, gfx::Image& outVertical);

// One directed sweep from inInput into ioOutput over the rows [inFirstRow, inEndRow); input and
// output may be one image. Max sweeps only raise values toward their neighbours, min sweeps only
// lower them; Up runs bottom-up, Down top-down.
void SweepMaxUp(const gfx::Image& inInput, gfx::Image& ioOutput, const gfx::Image& inHorizontal,
                const gfx::Image& inVertical, int32_t inFirstRow, int32_t inEndRow);
void SweepMaxDown(const gfx::Image& inInput, gfx::Image& ioOutput, const gfx::Image& inHorizontal,
                  const gfx::Image& inVertical, int32_t inFirstRow, int32_t inEndRow);
void SweepMinDown(const gfx::Image& inInput, gfx::Image& ioOutput, const gfx::Image& inHorizontal,
                  const gfx::Image& inVertical, int32_t inFirstRow, int32_t inEndRow);
void SweepMinUp(const gfx::Image& inInput, gfx::Image& ioOutput, const gfx::Image& inHorizontal,
                const gfx::Image& inVertical, int32_t inFirstRow, int32_t inEndRow);

// The mean of the upper and lower envelopes; nothing unless inSource has ioValue's size.
void SmoothTwoPass(gfx::Image& ioValue, const gfx::Image& inHorizontal, const gfx::Image& inVertical,
                   const gfx::Image& inSource, int32_t inFirstRow, int32_t inEndRow);
// The ramp map; the values of ioValue are not read. Nothing when the range is empty.
void SmoothOnePass(gfx::Image& ioValue, const gfx::Image& inHorizontal, const gfx::Image& inVertical,
                   int32_t inFirstRow, int32_t inEndRow);

}  // namespace vek
