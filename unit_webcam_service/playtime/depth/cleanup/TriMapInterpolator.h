// Fills the unknown band of a tri-map (255 foreground, 0 background, anything else unknown) with
// soft matte values: each unknown pixel finds its nearest foreground and background boundary pixels
// along colour-weighted geodesic paths and blends between them by the two distances and by where
// its colour lies between those two boundary colours. Reserved results: 127 no path from the
// foreground, 129 no path from the background, 128 boundary colours too close to decide.
#pragma once

#include "unit_webcam_service/gfx/draw/ImageView.h"

#include <memory>

namespace vek::gfx {

class TriMapInterpolator {
public:
  virtual ~TriMapInterpolator() = default;
  // inColour 3 bytes per pixel (either channel order), read only; ioTriMap 1 byte per pixel of the
  // same size, rewritten in place. Views of other sizes or pixel sizes change nothing.
  virtual void Interpolate(const ImageView<vekBGR>& inColour, const ImageView<vekA>& ioTriMap) = 0;
};

// Null when memory runs out.
std::unique_ptr<TriMapInterpolator> CreateTriMapInterpolator();

}  // namespace vek::gfx
