#include "unit_webcam_service/render/GfxSurfaceBase.h"

#include "unit_webcam_service/gfx/image/ImageData.h"

namespace lumora {

bool GfxSurfaceBase::SetImage(const vek::gfx::Image& inImage, int inLayout) {
  if (inLayout != 1) {
    mImage = inImage;
    return true;
  }
  mBackingImage = inImage;
  vek::gfx::ImageDescriptor descriptor = mBackingImage.GetDescriptor();
  uint8_t* pixels = mBackingImage.GetWritablePixels();
  descriptor.mWidth *= 2;
  descriptor.mHeight /= 2;
  descriptor.mStride *= 2;
  // The backing image keeps the pixels alive; the view only points at them.
  mImage = pixels && descriptor.IsValid()
               ? vek::gfx::Image(descriptor, pixels, vek::gfx::ImageDataKind_Dumb)
               : vek::gfx::Image();
  return true;
}

vek::gfx::Image GfxSurfaceBase::GetImage(int32_t inFormat, int inStep) {
  const int32_t own = mImage.GetFormat();
  const bool known = inFormat > 0 && inFormat < vek::gfx::PixelFormat_Count;
  if (mImage.IsValid() && (inStep >= 2 || (known && inFormat != own))) {
    const int step = inStep < 1 ? 1 : inStep;
    const int32_t format = inFormat == 0 ? own : inFormat;
    vek::gfx::Image out((mImage.GetWidth() + step - 1) / step, (mImage.GetHeight() + step - 1) / step, format);
    mImage.CopyRegion(out, 0, 0, format, step);
    return out;
  }
  return mImage;
}

}  // namespace lumora
