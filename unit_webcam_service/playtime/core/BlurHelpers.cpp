#include "unit_webcam_service/playtime/core/BlurHelpers.h"

#include "unit_webcam_service/gfx/filters/BoxBlur.h"
#include "unit_webcam_service/gfx/image/KeptImages.h"

#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"

#include <optional>

namespace vek::gfx {
namespace {

Image BlurBuffer(void* inPixels, int32_t inWidth, int32_t inHeight, int32_t inFormat, int inRadius,
                 const char* inScopeName) {
  if (inPixels == nullptr || inWidth <= 0 || inHeight <= 0) return Image();
  ImageDescriptor descriptor(uint32_t(inWidth), uint32_t(inHeight), inFormat);
  const Image wrapper(descriptor, inPixels, ImageDataKind_Dumb);
  return BlurImage(wrapper, inRadius, inScopeName);
}

}  // namespace

Image BlurImage(const Image& inSource, int inRadius, const char* inScopeName) {
  std::optional<ProfileScope> scope;
  if (inScopeName != nullptr) scope.emplace(inScopeName);
  Image blurred;
  if (inRadius == 0) {
    // The box blur's radius 0 is a five-tap cross; here it means no blur at all.
    if (inSource.IsValid()) blurred.AssignDetached(inSource);
    return blurred;
  }
  // A format the blur does not handle leaves the target allocated but unset: hand out nothing
  // rather than undefined pixels.
  if (!BoxBlur(inSource, inRadius, blurred)) return Image();
  return blurred;
}

bool BlurImageInto(const Image& inSource, int inRadius, const char* inScopeName, Image& ioOutput) {
  // Blurring an image into itself needs a second picture: the rows are read after others are written.
  if (&ioOutput == &inSource || !inSource.IsValid() || inRadius <= 0) {
    ioOutput = BlurImage(inSource, inRadius, inScopeName);
    return ioOutput.IsValid();
  }
  std::optional<ProfileScope> scope;
  if (inScopeName != nullptr) scope.emplace(inScopeName);
  if (!AllocateOwn(ioOutput, inSource.GetWidth(), inSource.GetHeight(), inSource.GetFormat()) ||
      !BoxBlur(inSource, inRadius, ioOutput)) {
    ioOutput.Reset();
    return false;
  }
  return true;
}

Image BlurGreyBuffer(const ImageView<vekA>& inPixels, int inRadius, const char* inScopeName) {
  return BlurBuffer(inPixels.GetPixels(), inPixels.GetWidth(), inPixels.GetHeight(), PixelFormat_UInt8, inRadius,
                    inScopeName);
}

Image BlurRGBBuffer(const ImageView<vekBGR>& inPixels, int inRadius, const char* inScopeName) {
  return BlurBuffer(inPixels.GetPixels(), inPixels.GetWidth(), inPixels.GetHeight(), PixelFormat_RGB, inRadius,
                    inScopeName);
}

}  // namespace vek::gfx
