// A foreground/background vote cube per 8 x 8-pixel block: each block owns a full colour cube whose
// cells gather the votes of their colour (values above 128 for, below against) and paint them back
// without interpolation.
#pragma once

#include <cstdint>
#include <memory>

namespace vek::gfx {

class Image;

class FasterColourCube {
public:
  virtual ~FasterColourCube() = default;
  // A new size discards everything learned; the current size keeps it.
  virtual void SetSize(int32_t inWidth, int32_t inHeight) = 0;
  // Every cell back to no vote.
  virtual void Reset() = 0;
  // Adds the votes of the value image (UInt8) over the colour image (3 bytes per pixel), both of
  // the cube's size.
  virtual void UpdateValues(const Image& inColour, const Image& inValues) = 0;
  // Overwrites the output (UInt8, the cube's size) with each pixel's cell.
  virtual void OutputValues(const Image& inColour, Image& ioOutput) = 0;
};

// 4, 5 or 6 bits per colour axis (4 for fewer, 6 for more); sized when both sides are positive.
std::unique_ptr<FasterColourCube> CreateFasterColourCube(int32_t inWidth, int32_t inHeight, int32_t inBits);

}  // namespace vek::gfx
