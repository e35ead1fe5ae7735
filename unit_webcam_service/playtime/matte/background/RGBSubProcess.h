// A sub-process of a colour picture that refines an 8-bit matte of it in place.
#pragma once

#include "unit_webcam_service/gfx/draw/ImageView.h"

namespace vek::gfx {

class RGBSubProcess {
public:
  virtual ~RGBSubProcess() = default;
  // A 3-byte picture and a matte at least as large; the matte is changed in place.
  virtual void Process(const ImageView<vekBGR>& inImage, const ImageView<vekA>& ioMatte) = 0;
};

}  // namespace vek::gfx
