#include "unit_webcam_service/gfx/buffers/FrameConverter.h"

#include "unit_webcam_service/gfx/source/ImageFitting.h"

#include "vek/PixelFormat.h"

namespace vek::gfx {

namespace {

bool HasValidAlpha(const Image& inImage) {
  return PixelFormatHasAlpha(inImage.GetFormat()) && !inImage.GetDescriptor().mAlphaInvalid;
}

}  // namespace

bool FrameConverter::Convert(const Image& inSource, Image& ioTarget) {
  if (!inSource.IsValid() || !ioTarget.IsValid()) return false;
  const uint32_t width = ioTarget.GetWidth();
  const uint32_t height = ioTarget.GetHeight();
  if (inSource.GetWidth() == width && inSource.GetHeight() == height) return ConvertSameSize(inSource, ioTarget);
  if (inSource.GetFormat() == ioTarget.GetFormat()) return FitImageInto(inSource, ioTarget, true, true, true, 0.0);
  if (uint64_t(width) * height < uint64_t(inSource.GetWidth()) * inSource.GetHeight()) {
    // Fewer pixels to convert after the fit; the fit takes the target's shape from the scratch.
    Image& fitted = Scratch(mFitted, width, height, inSource.GetFormat());
    fitted.SetPixelAspect(ioTarget.GetDescriptor().mPixelAspect);
    fitted.SetAlphaInvalid(inSource.GetDescriptor().mAlphaInvalid != 0);
    if (!fitted.IsValid() || !FitImageInto(inSource, fitted, true, true, true, 0.0)) return false;
    return ConvertSameSize(fitted, ioTarget);
  }
  Image& converted = Scratch(mConverted, inSource.GetWidth(), inSource.GetHeight(), ioTarget.GetFormat());
  converted.SetPixelAspect(inSource.GetDescriptor().mPixelAspect);
  if (!converted.IsValid() || !ConvertSameSize(inSource, converted)) return false;
  return FitImageInto(converted, ioTarget, false, true, true, 0.0);
}

bool FrameConverter::ConvertSameSize(const Image& inSource, Image& ioTarget) {
  if (!inSource.GetPixels() || !ioTarget.GetPixels()) return false;
  if (HasValidAlpha(inSource) && !HasValidAlpha(ioTarget) && mChecker) {
    const Image checker = mChecker(inSource.GetWidth(), inSource.GetHeight());
    if (checker.IsValid()) {
      Image flattened = inSource;
      flattened.MergeBackdrop(checker, false);
      return CopyConverted(flattened, ioTarget);
    }
  }
  return CopyConverted(inSource, ioTarget);
}

bool FrameConverter::CopyConverted(const Image& inSource, Image& ioTarget) {
  // Any pair with a YUV side goes through the YUV region copy: camera layouts into colour formats,
  // colour frames into the YUV layouts the clients ask for.
  return inSource.CopyRegion(ioTarget, 0, 0, 0, 1);
}

Image& FrameConverter::Scratch(Image& ioSlot, uint32_t inWidth, uint32_t inHeight, int32_t inFormat) {
  if (!ioSlot.IsValid() || ioSlot.GetWidth() != inWidth || ioSlot.GetHeight() != inHeight ||
      ioSlot.GetFormat() != inFormat) {
    ioSlot = Image(inWidth, inHeight, inFormat);
  }
  return ioSlot;
}

}  // namespace vek::gfx
