#include "unit_webcam_service/playtime/engine/templates/NetworkTemplates.h"

#include "unit_webcam_service/playtime/core/PlayTimeContext.h"

#include "vek/PixelFormat.h"

namespace lumora {

bool BeginNetworkMatte(PlayTimeContext& ioContext, bool inHasNetwork) {
  vek::gfx::Image& matte = ioContext.mMatte;
  const int width = ioContext.mProcessingWidth;
  const int height = ioContext.mProcessingHeight;
  matte.Allocate(uint32_t(width), uint32_t(height), vek::gfx::PixelFormat_UInt8);
  if (!matte.IsValid()) return false;
  const vek::gfx::Image& current = ioContext.mCurrentImage;
  if (inHasNetwork && current.GetFormat() == vek::gfx::PixelFormat_RGB && int(current.GetWidth()) == width &&
      int(current.GetHeight()) == height) {
    return true;
  }
  matte.Clear();
  return false;
}

void MarkPersonValid(PlayTimeContext& ioContext) {
  if (ioContext.mPersonValid) return;
  const vek::gfx::Image& matte = ioContext.mMatte;
  const int width = int(matte.GetWidth());
  const int height = int(matte.GetHeight());
  int64_t count = 0;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = matte.GetRow(y);
    for (int x = 0; x < width; ++x) count += row[x] > 128;
  }
  ioContext.mPersonValid = count > int64_t(width) * height / 10;
}

}  // namespace lumora
