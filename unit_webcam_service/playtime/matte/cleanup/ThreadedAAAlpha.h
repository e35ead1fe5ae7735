// The anti-aliased binarisation of a matte: every pixel takes its class (0 below 128, 255 from 128),
// except pixels whose class differs from a 4-neighbour's, which take 255 / 9 times the number of
// pixels n of their 3 x 3 neighbourhood with v + n >= 256 (v their own value). Everything is read
// from a copy padded by one repeated edge pixel, so rows may be written in any order.
#pragma once

#include "unit_webcam_service/gfx/draw/ImageView.h"
#include "unit_webcam_service/gfx/image/Image.h"

#include <atomic>
#include <cstdint>

namespace vek::gfx {

// One row from its padded rows above, at and below it (pixel x in column x + 1), columns inFrom to
// inTo: the plain row and its AVX2 twin, which takes whole vectors from column 0 and answers how
// many columns it did.
void AntiAliasRow(const uint8_t* inAbove, const uint8_t* inHere, const uint8_t* inBelow, int32_t inFrom, int32_t inTo,
                  uint8_t* outRow);
int32_t AntiAliasRowAVX2(const uint8_t* inAbove, const uint8_t* inHere, const uint8_t* inBelow, int32_t inWidth,
                         uint8_t* outRow);

class ThreadedAAAlpha {
public:
  // The matte is a valid "UInt8" image. False, with the matte unchanged, when the copy cannot be had.
  static bool Run(Image& ioMatte);

private:
  void Rows(int inWorker);
  const uint8_t* PaddedRow(int32_t inY) const { return mPadded.GetRow(inY); }

  std::atomic<int32_t> mRowCounter{0};
  ImageView<vekA> mMatte;
  ImageView<vekA> mPadded;
  Image mPaddedImage;
};

}  // namespace vek::gfx
