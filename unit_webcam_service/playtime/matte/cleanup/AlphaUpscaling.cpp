#include "unit_webcam_service/playtime/matte/cleanup/AlphaUpscaling.h"

#include "unit_webcam_service/gfx/source/ImageImageSource.h"
#include "unit_webcam_service/gfx/source/ImageSourceRender.h"
#include "unit_webcam_service/gfx/source/ResizeImageSource.h"
#include "unit_webcam_service/playtime/matte/cleanup/ThreadedAlphaResize.h"

namespace vek::gfx {

namespace {

// One up-scaler per kind and calling thread, its tables and buffers kept between frames.
template <int N>
void RunKept(const Image& inGuide, const Image& inColour, const Image& inMatte, uint8_t inLowThreshold,
             uint8_t inHighThreshold, int inSmoothingRadius, Image& ioOutput) {
  thread_local ThreadedAlphaResize<N> resize;
  resize.Run(inGuide, inColour, inMatte, inLowThreshold, inHighThreshold, inSmoothingRadius, ioOutput);
}

}  // namespace

void UpscaleAlpha(const Image& inGuide, const Image& inColour, const Image& inMatte, int inKind, uint8_t inLowThreshold,
                  uint8_t inHighThreshold, int inSmoothingRadius, Image& ioOutput) {
  if (!inGuide.IsValid() || !inColour.IsValid() || !inMatte.IsValid() || !ioOutput.IsValid()) return;
  // Pixel sizes and shapes the guided pass relies on are checked before any pixel is touched.
  if (inGuide.GetBytesPerPixel() != 3 || inColour.GetBytesPerPixel() != 3 || inMatte.GetBytesPerPixel() != 1 ||
      ioOutput.GetBytesPerPixel() != 1)
    return;
  const uint32_t width = ioOutput.GetWidth(), height = ioOutput.GetHeight();
  if (inMatte.GetWidth() < width && inMatte.GetHeight() < height) {
    if (inGuide.GetWidth() != width || inGuide.GetHeight() != height) return;
    if (inColour.GetWidth() != inMatte.GetWidth() || inColour.GetHeight() != inMatte.GetHeight()) return;
    if (inSmoothingRadius < 0) inSmoothingRadius = 0;
    switch (inKind) {
      case 3: RunKept<3>(inGuide, inColour, inMatte, inLowThreshold, inHighThreshold, inSmoothingRadius, ioOutput); break;
      case 5: RunKept<5>(inGuide, inColour, inMatte, inLowThreshold, inHighThreshold, inSmoothingRadius, ioOutput); break;
      case 7: RunKept<7>(inGuide, inColour, inMatte, inLowThreshold, inHighThreshold, inSmoothingRadius, ioOutput); break;
      case 9: RunKept<9>(inGuide, inColour, inMatte, inLowThreshold, inHighThreshold, inSmoothingRadius, ioOutput); break;
      default: break;
    }
    return;
  }
  if (inMatte.GetWidth() == width && inMatte.GetHeight() == height) {
    ioOutput = inMatte;
    return;
  }
  Image resampled = RenderToImage(MakeResizeSource(MakeImageSource(inMatte), int(width), int(height), 1), true);
  if (resampled.IsValid()) ioOutput = resampled;
}

}  // namespace vek::gfx
