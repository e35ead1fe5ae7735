#include "unit_webcam_service/playtime/depth/occlusion/OcclusionPyramid.h"

#include "unit_webcam_service/gfx/filters/Resizers.h"
#include "vek/PixelFormat.h"

namespace vek::gfx {

bool OcclusionPyramid::Build(const Image& inImage) {
  uint32_t w = inImage.GetWidth(), h = inImage.GetHeight();
  const Image* finer = &inImage;
  for (int level = 1; level < kLevels; ++level) {
    w /= 2;
    h /= 2;
    if (w == 0 || h == 0) {
      mColour[level].Reset();
      mOutput[level].Reset();
      continue;
    }
    mColour[level].Allocate(w, h, PixelFormat_RGB);
    mOutput[level].Allocate(w, h, PixelFormat_UInt8);
    if (!mColour[level].IsValid() || !mOutput[level].IsValid()) return false;
    if (!DownscaleRGB(*finer, mColour[level])) return false;
    finer = &mColour[level];
  }
  return true;
}

}  // namespace vek::gfx
