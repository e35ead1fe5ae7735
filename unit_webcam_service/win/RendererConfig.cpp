#include "unit_webcam_service/win/RendererConfig.h"

#include "vek/PixelFormat.h"

#include <algorithm>

namespace lumora {

bool RendererConfig::FormatAllowed(int32_t inFormat) const {
  if (mTransparent && !vek::gfx::PixelFormatHasAlpha(inFormat)) return false;
  return mFormats.empty() || std::find(mFormats.begin(), mFormats.end(), inFormat) != mFormats.end();
}

bool RendererConfig::SizeMatches(int64_t inWidth, int64_t inHeight) const {
  return (!WidthRequested() || inWidth == mWidth) && (!HeightRequested() || inHeight == mHeight);
}

}  // namespace lumora
