// A head-and-torso silhouette fitted below the face as a stack of 64 horizontal bands, each a centre
// and a half-width on a grid whose unit is a sixteenth of the face width; colour histograms learned
// from the previous results give the evidence, a table of per-band limits keeps the shape
// plausible. The result is a tri-map (255 inside, 0 outside, 128 in a band around the outline).
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include "vek/Rect.h"

#include <memory>

namespace vek::gfx {

class TorsoBanded {
 public:
  virtual ~TorsoBanded() = default;

  // inImage RGB; the output becomes an 8-bit tri-map of its size. False, with nothing done, for an
  // empty face box or an image that is not 3 bytes per pixel.
  virtual bool Fit(const Image& inImage, const Rect& inFaceBox, Image& ioOutput) = 0;
};

// Null when memory runs out.
std::unique_ptr<TorsoBanded> CreateTorsoBanded();

}  // namespace vek::gfx
