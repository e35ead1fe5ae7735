// The frame the segmentation networks take: sides padded up to multiples of 32, the frame at the
// bottom of the padded picture (left-aligned, or at a column offset) and the rest filled with the
// byte 120, the networks' mean input.
#pragma once

#include <cstdint>

namespace vek::gfx {

inline constexpr uint8_t kPaddingByte = 120;

// The smallest multiple of 32 not below the side.
inline int RoundUpTo32(int inSide) { return (inSide + 31) & ~31; }

// Fills a padded "RGB" picture of inPaddedWidth x inPaddedHeight: the first
// inPaddedHeight - inHeight rows with the padding byte, then each frame row at column inColumn with
// the padding byte on both sides of it. The frame must fit at that place.
void FillPaddedFrame(const uint8_t* inPixels, int inStride, int inWidth, int inHeight, int inColumn,
                     uint8_t* outPixels, int inPaddedStride, int inPaddedWidth, int inPaddedHeight);

}  // namespace vek::gfx
