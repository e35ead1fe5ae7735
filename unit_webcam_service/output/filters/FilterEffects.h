// The named looks applied to a finished output frame ("Bloom", "Blur", "Grainy", "Vignette",
// "Camera Noise" and the colour looks), each selected by its name occurring in the effect text.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "vek/MBString.h"

#include <functional>

namespace vek::gfx {

class FilterEffects {
public:
  virtual ~FilterEffects() = default;
  // inMask: the 8-bit matte; one of another size is resized to the frame first, one of another
  // format leaves out the effects it guides (Bloom, Blur, Grainy, Camera Noise).
  virtual void Apply(Image& ioImage, const Image& inMask, const MBString& inEffects) = 0;
};

// Effects for pixel type "BGR" or "BGRA", owned by the caller; null for any other type. The camera
// noise draws from the process's standard generator, or from inRandom (non-negative integers).
FilterEffects* CreateFilterEffects(int inPixelType);
FilterEffects* CreateFilterEffects(int inPixelType, std::function<int()> inRandom);

}  // namespace vek::gfx
