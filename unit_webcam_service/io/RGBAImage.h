// An RGBA image with the background colour it is flattened over when it must lose its alpha.
#pragma once

#include "unit_webcam_service/io/ImageTmpl.h"

namespace vek::image {

class RGBAImage : public ImageTmpl<RGBAUB32> {
public:
  RGBAImage(uint32_t inWidth, uint32_t inHeight, const RGBAUB32* inSource = nullptr);

  // Every pixel composited over mBackground in integer arithmetic: opaque pixels keep their colour
  // exactly, transparent ones become the background.
  ImageTmpl<RGBUB24> ToRGB() const;

  RGBUB24 mBackground{0, 0, 0};
};

}  // namespace vek::image
