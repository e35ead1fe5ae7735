// Marks the parts of the picture that moved by about one pixel since the previous frame: the grey
// frames are compared over a grid of 32 x 32 blocks and, inside each, over sub-blocks of 32, 16,
// 8, 4 and 2 pixels. Every level at which a sub-block is better explained by a one-pixel shift (in
// both directions) than by none adds 51 to its pixels, so a pixel ends at 0, 51, ... or 255.
#pragma once

#include <memory>

namespace vek::gfx {

class Image;

class BackgroundMotion {
public:
  virtual ~BackgroundMotion() = default;
  // inFrame is the colour frame of the detector's size; outMotion becomes a "UInt8" image of that
  // size, all 0 on the first call. A frame of another size, or one that cannot be converted to
  // grey, is refused: nothing changes, the output included.
  virtual void Process(const Image& inFrame, Image& outMotion) = 0;
};

// Null when the detector cannot be allocated.
std::unique_ptr<BackgroundMotion> CreateBackgroundMotion(int inWidth, int inHeight);

}  // namespace vek::gfx
