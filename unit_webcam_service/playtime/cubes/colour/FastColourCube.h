// A bilateral grid of 16 x 16-pixel blocks, each owning a full colour cube: it learns an 8-bit grey
// image as a function of colour and position and paints it back with spatial and colour
// interpolation.
#pragma once

#include <cstdint>
#include <memory>

namespace vek::gfx {

class Image;

class FastColourCube {
public:
  virtual ~FastColourCube() = default;
  // Paints the output (UInt8, the cube's size) over the colour image (3 bytes per pixel, the cube's
  // size). A valid mask limits the painting to pixels whose mask byte equals inMaskValue.
  virtual void GetValues(const Image& inColour, const Image& inMask, Image& ioOutput, int32_t inMaskValue) = 0;
  // A new size discards everything learned; the current size keeps it.
  virtual void SetSize(int32_t inWidth, int32_t inHeight) = 0;
  // As GetValues without a mask, on the calling thread; a cell that holds no count reads as 128.
  virtual void Interpolate(const Image& inColour, Image& ioOutput) = 0;
  // Learns the grey image over the colour image, weighted by the weight image when it is valid.
  virtual void Add(const Image& inColour, const Image& inGrey, const Image& inWeight) = 0;
  // Learns from every second pixel of every second row: images of the cube's width are shrunk
  // first, others are taken as already half-size.
  virtual void Add2x2(const Image& inColour, const Image& inGrey, const Image& inWeight) = 0;
  // Every cell back to the value 128 with count 1.
  virtual void Reset() = 0;
};

// 4, 5 or 6 bits per colour axis (4 for fewer, 6 for more); sized when both sides are positive.
std::unique_ptr<FastColourCube> CreateFastColourCube(int32_t inWidth, int32_t inHeight, int32_t inBits);

}  // namespace vek::gfx
