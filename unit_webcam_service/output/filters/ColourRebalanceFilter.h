// Recolours the person in a camera frame to suit the replacement background: an analysis step
// builds one tone curve per channel, an application step applies them under the matte.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include <cstdint>

namespace vek::gfx {

class ColourRebalanceFilter {
public:
  virtual ~ColourRebalanceFilter() = default;
  virtual void SetMaskThreshold(uint8_t inThreshold) = 0;
  virtual bool Analyse(Image& ioImage, const Image& inMask, const Image& inBackground, float inStrength,
                       float inChannelMix, unsigned inFlags) = 0;
  virtual bool Apply(Image& ioImage, const Image& inMask) = 0;
  virtual bool GetCurves(Image& outCurves) = 0;
};

// A filter for pixel type "BGR" or "BGRA", owned by the caller; null for any other type.
ColourRebalanceFilter* CreateColourRebalanceFilter(int inPixelType);

}  // namespace vek::gfx
