// The grainy blur of the "Grainy" effect: every pixel outside the mask becomes a mix of three
// source pixels picked at random within a square around it (weights 2:1:1), which frosts the
// background; pixels where the mask is set are copied. The picks are drawn once per size and
// radius and reused, so the grain stands still from frame to frame.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include <cstdint>
#include <memory>

namespace vek::gfx {

class FastGrainyBlur {
public:
  // A blur with no picks yet; its own generator always starts from the same seed.
  static std::unique_ptr<FastGrainyBlur> Create();

  virtual ~FastGrainyBlur() = default;

  // Blurs inSource into ioDest (which may be inSource itself; it takes the source's size and
  // format) within (2 inRadius + 1)^2 squares, copying pixels whose mask value is 128 or more.
  // Sources are "RGBA", "BGRA", "RGB", "BGR", "UInt8" or "Int32"; the mask is "UInt8" of the
  // source's size. False, with ioDest untouched, for another mask or source type. One object
  // serves one call at a time.
  virtual bool Apply(const Image& inSource, const Image& inMask, uint32_t inRadius, Image& ioDest) = 0;
};

}  // namespace vek::gfx
