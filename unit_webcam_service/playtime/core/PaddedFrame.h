// The frame the segmentation networks take: sides padded up to multiples of 32, the frame at the
// bottom of the padded picture (left-aligned, or at a column offset) and the rest filled with the
// byte 120, the networks' mean input.
#pragma once

#include <cstdint>

namespace vek::gfx {

inline constexpr uint8_t kPaddingByte = 120;

// The smallest multiple of 32 not below the side.
inline int RoundUpTo32(int inSide) { return (inSide + 31) & ~31; }

// A frame's size and the padded size around it: the frame's rows start at row mTop.
struct PaddedSize {
  int mWidth;
  int mHeight;
  int mPaddedWidth;
  int mPaddedHeight;
  int mTop;

  static PaddedSize Of(int inWidth, int inHeight) {
    const int paddedHeight = RoundUpTo32(inHeight);
    return {inWidth, inHeight, RoundUpTo32(inWidth), paddedHeight, paddedHeight - inHeight};
  }
};

// Fills a padded "RGB" picture of inPaddedWidth x inPaddedHeight: the first
// inPaddedHeight - inHeight rows with the padding byte, then each frame row at column inColumn with
// the padding byte on both sides of it. The frame must fit at that place.
void FillPaddedFrame(const uint8_t* inPixels, int inStride, int inWidth, int inHeight, int inColumn,
                     uint8_t* outPixels, int inPaddedStride, int inPaddedWidth, int inPaddedHeight);

}  // namespace vek::gfx
