// The interface of the cubes that learn a grey image (a matte or depth estimate) from a colour
// image and paint it back, possibly at another size.
#pragma once

namespace vek::gfx {

class Image;

class VirtualCube {
public:
  virtual ~VirtualCube() = default;
  // Learns the grey image (1 byte per pixel) over the colour image (3 bytes per pixel); inReset
  // above 0.5 asks the cube to forget, where it keeps a memory at all.
  virtual void Update(const Image& inColour, const Image& inGrey, float inReset) = 0;
  // Paints the grey image over the colour image.
  virtual void Apply(const Image& inColour, Image& ioGrey) = 0;
};

}  // namespace vek::gfx
