#include "unit_webcam_service/io/RGBAImage.h"

namespace vek::image {

RGBAImage::RGBAImage(uint32_t inWidth, uint32_t inHeight, const RGBAUB32* inSource)
    : ImageTmpl<RGBAUB32>(inWidth, inHeight, inSource) {
  mBackground = RGBUB24{0, 0, 0};
}

ImageTmpl<RGBUB24> RGBAImage::ToRGB() const {
  ImageTmpl<RGBUB24> result(mWidth, mHeight);
  const size_t count = size_t(mWidth) * mHeight;
  const RGBAUB32* source = mPixels;
  RGBUB24* target = result.GetPixels();
  const uint32_t bR = mBackground.r, bG = mBackground.g, bB = mBackground.b;
  for (size_t i = 0; i < count; ++i) {
    const RGBAUB32& p = source[i];
    const uint32_t e = (256u * p.a) / 255u;  // 0..256
    target[i].r = uint8_t(((256u - e) * bR + e * p.r) >> 8);
    target[i].g = uint8_t(((256u - e) * bG + e * p.g) >> 8);
    target[i].b = uint8_t(((256u - e) * bB + e * p.b) >> 8);
  }
  return result;
}

}  // namespace vek::image
