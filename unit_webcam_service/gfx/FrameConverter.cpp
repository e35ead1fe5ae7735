#include "unit_webcam_service/gfx/FrameConverter.h"

#include "unit_webcam_service/gfx/ImageBlitter.h"
#include "unit_webcam_service/gfx/ImageBlitterPairs.h"
#include "unit_webcam_service/gfx/ImageView.h"

#include "vek/PixelFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace vek::gfx {

namespace {

bool HasValidAlpha(const Image& inImage) {
  return PixelFormatHasAlpha(inImage.GetFormat()) && !inImage.GetDescriptor().mAlphaInvalid;
}

bool Is8BitFourChannel(int32_t inFormat) { return inFormat == PixelFormat_RGBA || inFormat == PixelFormat_BGRA; }

double DisplayAspect(const ImageDescriptor& inDescriptor) {
  const double aspect = inDescriptor.mPixelAspect > 1e-6 ? inDescriptor.mPixelAspect : 1.0;
  return double(inDescriptor.mWidth) / double(inDescriptor.mHeight) * aspect;
}

template <class P>
void Resample(const Image& inSource, const Rect& inRect, Image& ioTarget, bool inSmooth) {
  ImageBlitter<P, P> blitter(inSource, inRect);
  if (!blitter.CanReadSource()) return;
  blitter.ResampleInto(ImageView<PixelBytes<int(sizeof(P))>>::Writable(ioTarget), inSmooth ? 2 : 1, false, false);
}

}  // namespace

bool FrameConverter::Convert(const Image& inSource, Image& ioTarget) {
  if (!inSource.IsValid() || !ioTarget.IsValid()) return false;
  const uint32_t width = ioTarget.GetWidth();
  const uint32_t height = ioTarget.GetHeight();
  if (inSource.GetWidth() == width && inSource.GetHeight() == height) return ConvertSameSize(inSource, ioTarget);
  if (inSource.GetFormat() == ioTarget.GetFormat()) return FitInto(inSource, ioTarget, true);
  if (uint64_t(width) * height < uint64_t(inSource.GetWidth()) * inSource.GetHeight()) {
    Image& fitted = Scratch(mFitted, width, height, inSource.GetFormat());
    fitted.SetPixelAspect(ioTarget.GetDescriptor().mPixelAspect);
    fitted.SetAlphaInvalid(inSource.GetDescriptor().mAlphaInvalid != 0);
    if (!fitted.IsValid() || !FitInto(inSource, fitted, true)) return false;
    return ConvertSameSize(fitted, ioTarget);
  }
  Image& converted = Scratch(mConverted, inSource.GetWidth(), inSource.GetHeight(), ioTarget.GetFormat());
  converted.SetPixelAspect(inSource.GetDescriptor().mPixelAspect);
  if (!converted.IsValid() || !ConvertSameSize(inSource, converted)) return false;
  return FitInto(converted, ioTarget, false);
}

bool FrameConverter::ConvertSameSize(const Image& inSource, Image& ioTarget) {
  const Image* source = &inSource;
  if (HasValidAlpha(inSource) && !HasValidAlpha(ioTarget) && mChecker) {
    const Image checker = mChecker(inSource.GetWidth(), inSource.GetHeight());
    if (checker.IsValid()) {
      Image& flattened = Scratch(mFlattened, inSource.GetWidth(), inSource.GetHeight(), inSource.GetFormat());
      if (MergeOntoBackdrop(inSource, checker, flattened)) source = &flattened;
    }
  }
  return CopyConverted(*source, ioTarget);
}

bool FrameConverter::CopyConverted(const Image& inSource, Image& ioTarget) {
  const uint32_t width = std::min(inSource.GetWidth(), ioTarget.GetWidth());
  const uint32_t height = std::min(inSource.GetHeight(), ioTarget.GetHeight());
  const int32_t from = inSource.GetFormat();
  if (!inSource.GetPixels() || !ioTarget.GetPixels()) return false;
  if (!IsYUVFormat(from)) return inSource.CopyRegion(ioTarget, 0, 0, 0, 1);
  // Camera layouts are read through the sample iterator into the colour formats it serves.
  void* pixels = ioTarget.GetWritablePixels();
  const int stride = ioTarget.GetStride();
  switch (ioTarget.GetFormat()) {
#define VEK_YUV_CASE(P) \
  case P::kCode:        \
    return inSource.ConvertYUVRegion<P>(pixels, stride, 0, 0, int(width), int(height), 1);
    VEK_YUV_CASE(PixelBGRA)
    VEK_YUV_CASE(PixelRGBA)
    VEK_YUV_CASE(PixelBGR)
    VEK_YUV_CASE(PixelRGB)
    VEK_YUV_CASE(PixelBGRA16)
    VEK_YUV_CASE(PixelRGBA16)
    VEK_YUV_CASE(PixelBGR16)
    VEK_YUV_CASE(PixelRGB16)
    VEK_YUV_CASE(PixelRGBA32f)
    VEK_YUV_CASE(PixelRGB32f)
    VEK_YUV_CASE(PixelUInt8)
    VEK_YUV_CASE(PixelUInt16)
    VEK_YUV_CASE(PixelFloat32)
    VEK_YUV_CASE(PixelRGB565)
#undef VEK_YUV_CASE
    default:
      return false;
  }
}

bool FrameConverter::FitInto(const Image& inSource, Image& ioTarget, bool inSmooth) {
  if (!inSource.IsValid() || !ioTarget.IsValid() || inSource.GetFormat() != ioTarget.GetFormat()) return false;
  // The source rectangle of the target's display aspect, centred: the excess is cropped.
  const double sourceAspect = DisplayAspect(inSource.GetDescriptor());
  const double targetAspect = DisplayAspect(ioTarget.GetDescriptor());
  int32_t w = int32_t(inSource.GetWidth());
  int32_t h = int32_t(inSource.GetHeight());
  if (sourceAspect > targetAspect) {
    w = std::clamp(int32_t(std::lround(double(w) * targetAspect / sourceAspect)), 1, w);
  } else if (sourceAspect < targetAspect) {
    h = std::clamp(int32_t(std::lround(double(h) * sourceAspect / targetAspect)), 1, h);
  }
  const int32_t x0 = (int32_t(inSource.GetWidth()) - w) / 2;
  const int32_t y0 = (int32_t(inSource.GetHeight()) - h) / 2;
  const Rect rect{x0, y0, x0 + w, y0 + h};
  switch (inSource.GetFormat()) {
#define VEK_FIT_CASE(Work, Dst)                                \
  case Dst::kCode:                                             \
    if constexpr (std::is_same_v<Work, Dst>) {                 \
      Resample<Dst>(inSource, rect, ioTarget, inSmooth);       \
      return true;                                             \
    }                                                          \
    break;
    VEK_FIT_CASE(PixelBGRA, PixelBGRA)
    VEK_FIT_CASE(PixelRGBA, PixelRGBA)
    VEK_FIT_CASE(PixelGreyAlpah8, PixelGreyAlpah8)
    VEK_FIT_CASE(PixelBGRA16, PixelBGRA16)
    VEK_FIT_CASE(PixelRGBA16, PixelRGBA16)
    VEK_FIT_CASE(PixelAlpha8, PixelAlpha8)
    VEK_FIT_CASE(PixelRGBA32f, PixelRGBA32f)
    VEK_FIT_CASE(PixelGreyAlpah32f, PixelGreyAlpah32f)
    VEK_FIT_CASE(PixelBGR, PixelBGR)
    VEK_FIT_CASE(PixelRGB, PixelRGB)
    VEK_FIT_CASE(PixelBGR16, PixelBGR16)
    VEK_FIT_CASE(PixelRGB16, PixelRGB16)
    VEK_FIT_CASE(PixelUInt8, PixelUInt8)
    VEK_FIT_CASE(PixelUInt16, PixelUInt16)
    VEK_FIT_CASE(PixelRGB565, PixelRGB565)
    VEK_FIT_CASE(PixelRGB32f, PixelRGB32f)
    VEK_FIT_CASE(Pixel2D32f, Pixel2D32f)
    VEK_FIT_CASE(PixelDouble64, PixelDouble64)
    VEK_FIT_CASE(PixelFloat32, PixelFloat32)
#undef VEK_FIT_CASE
    default:
      break;
  }
  return false;
}

bool FrameConverter::MergeOntoBackdrop(const Image& inImage, const Image& inBackdrop, Image& ioOut) {
  if (!Is8BitFourChannel(inImage.GetFormat()) || !Is8BitFourChannel(inBackdrop.GetFormat())) return false;
  if (inBackdrop.GetWidth() < inImage.GetWidth() || inBackdrop.GetHeight() < inImage.GetHeight()) return false;
  if (ioOut.GetFormat() != inImage.GetFormat() || ioOut.GetWidth() != inImage.GetWidth() ||
      ioOut.GetHeight() != inImage.GetHeight() || !inImage.GetPixels() || !inBackdrop.GetPixels()) {
    return false;
  }
  // The backdrop is read in its own channel order, the result written in the image's.
  const bool swap = inImage.GetFormat() != inBackdrop.GetFormat();
  const int red = swap ? 2 : 0;
  const int blue = swap ? 0 : 2;
  for (uint32_t y = 0; y < inImage.GetHeight(); ++y) {
    const uint8_t* c = inImage.GetRow(int(y));
    const uint8_t* d = inBackdrop.GetRow(int(y));
    uint8_t* out = ioOut.GetWritableRow(int(y));
    for (uint32_t x = 0; x < inImage.GetWidth(); ++x, c += 4, d += 4, out += 4) {
      const int32_t a = c[3];
      const int32_t backdrop[3] = {d[red], d[1], d[blue]};
      if (a == 255) {
        std::memcpy(out, c, 4);
      } else if (a == 0) {
        out[0] = uint8_t(backdrop[0]);
        out[1] = uint8_t(backdrop[1]);
        out[2] = uint8_t(backdrop[2]);
        out[3] = 255;
      } else {
        for (int i = 0; i < 3; ++i) out[i] = uint8_t(backdrop[i] + (((int32_t(c[i]) - backdrop[i]) * a) >> 8));
        out[3] = 255;
      }
    }
  }
  return true;
}

Image& FrameConverter::Scratch(Image& ioSlot, uint32_t inWidth, uint32_t inHeight, int32_t inFormat) {
  if (!ioSlot.IsValid() || ioSlot.GetWidth() != inWidth || ioSlot.GetHeight() != inHeight ||
      ioSlot.GetFormat() != inFormat) {
    ioSlot = Image(inWidth, inHeight, inFormat);
  }
  return ioSlot;
}

}  // namespace vek::gfx
