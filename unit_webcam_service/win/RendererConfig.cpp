#include "unit_webcam_service/win/RendererConfig.h"

#include "platform/ks/KsMedia.h"
#include "vek/FrameRate.h"
#include "vek/PixelFormat.h"

#include <algorithm>
#include <cstdlib>

namespace lumora {

bool RendererConfig::FormatAllowed(int32_t inFormat) const {
  if (mTransparent && !vek::gfx::PixelFormatHasAlpha(inFormat)) return false;
  return mFormats.empty() || std::find(mFormats.begin(), mFormats.end(), inFormat) != mFormats.end();
}

bool RendererConfig::SizeMatches(int64_t inWidth, int64_t inHeight) const {
  return (!WidthRequested() || inWidth == mWidth) && (!HeightRequested() || inHeight == mHeight);
}

bool RendererConfig::FpsFits(double inMediaFps, const platform::ks::VIDEO_STREAM_CONFIG_CAPS& inCaps) const {
  if (!FpsRequested() || mFps == inMediaFps) return true;
  const double lowest = AvgTimePerFrameToFrameRate(inCaps.MaxFrameInterval);
  const double highest = AvgTimePerFrameToFrameRate(inCaps.MinFrameInterval);
  return lowest <= mFps && mFps <= highest;
}

int RendererConfig::FpsPenalty(double inMediaFps, const platform::ks::VIDEO_STREAM_CONFIG_CAPS& inCaps) const {
  if (FpsFits(inMediaFps, inCaps)) return 0;
  const double lowest = AvgTimePerFrameToFrameRate(inCaps.MaxFrameInterval);
  const double highest = AvgTimePerFrameToFrameRate(inCaps.MinFrameInterval);
  if (highest < mFps) return int(mFps - highest + 2.499);
  if (lowest > mFps) return int(lowest - mFps + 2.499);
  return 2;
}

int64_t RendererConfig::SizePenalty(int64_t inWidth, int64_t inHeight) const {
  int64_t penalty = 0;
  if (WidthRequested()) penalty += std::llabs(inWidth - mWidth);
  if (HeightRequested()) penalty += std::llabs(inHeight - mHeight);
  return penalty;
}

}  // namespace lumora
