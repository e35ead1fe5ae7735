// The named looks applied to a finished output frame ("Bloom", "Blur", "Grainy", "Vignette",
// "Camera Noise" and the colour looks), each selected by its name occurring in the effect text.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "vek/MBString.h"

namespace vek::gfx {

class FilterEffects {
public:
  virtual ~FilterEffects() = default;
  // inMask: an 8-bit matte of the image's size.
  virtual void Apply(Image& ioImage, const Image& inMask, const MBString& inEffects) = 0;
};

// Effects for pixel type "BGR" or "BGRA", owned by the caller; null for any other type.
FilterEffects* CreateFilterEffects(int inPixelType);

}  // namespace vek::gfx
