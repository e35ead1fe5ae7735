// Spreads 8-bit confidence values over a pixel grid, guided by colour: values flow from the highest
// down, each step to a neighbour costing more the further the neighbour's colour is from the colour
// where the chain began. Values are only ever raised, 0 is a barrier and values below 20 do not
// spread. Stages use it to grow foreground and background seeds into a matte's uncertain band.
#pragma once

#include "unit_webcam_service/gfx/draw/ImageView.h"

#include <memory>

namespace vek::gfx {

class Maximiser {
public:
  virtual ~Maximiser() = default;
  virtual void SetParameters(int inDirectAllowance, int inDiagonalAllowance, int inMinimumStep, int inColourScale) = 0;
  // colour: 3 bytes per pixel in any channel order; values: 1 byte per pixel, read and written.
  // Both have the grid's size, else nothing is done. How the values are read depends on scale and
  // offset: (1, 0) as they are; scale >= 255 as 255 / open / 0; scale <= -255 with offset 255 the
  // same with 0 and 255 swapped; anything else starts every cell at 128.
  virtual void Process(const ImageView<vekBGR>& inColour, const ImageView<vekA>& ioValues, double inScale,
                       double inOffset) = 0;
};

// A maximiser for a grid of that size; null when it cannot be had.
std::unique_ptr<Maximiser> CreateMaximiser(int inWidth, int inHeight);

}  // namespace vek::gfx
