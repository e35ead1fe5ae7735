#include "unit_webcam_service/playtime/engine/templates/WebCamDepthFilter.h"

#include "unit_webcam_service/gfx/filters/FilterSourceFactory.h"
#include "unit_webcam_service/gfx/source/ImageImageSource.h"
#include "unit_webcam_service/gfx/source/ImageSourceRender.h"
#include "unit_webcam_service/gfx/source/TransformImageSource.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"

#include "vek/ProfileScope.h"

#include <cstring>

namespace lumora {
namespace {

bool HasSize(const vek::gfx::Image& inImage, int inWidth, int inHeight) {
  return inImage.IsValid() && int(inImage.GetWidth()) == inWidth && int(inImage.GetHeight()) == inHeight;
}

// Copies the pixel bytes row by row (the images may differ in stride).
void CopyPixels(const vek::gfx::Image& inFrom, vek::gfx::Image& ioTo) {
  const size_t bytes = size_t(ioTo.GetWidth()) * size_t(ioTo.GetBytesPerPixel());
  for (uint32_t y = 0; y < ioTo.GetHeight(); ++y) std::memcpy(ioTo.GetWritableRow(int(y)), inFrom.GetRow(int(y)), bytes);
}

}  // namespace

WebCamDepthFilter::WebCamDepthFilter(const PlayTimeParams& inParams, int inWidth, int inHeight, int inCode)
    : FilterInitialTemplate(inParams, inWidth, inHeight, inCode), mFilter(vek::gfx::CreateDepthCameraFilter()) {}

bool WebCamDepthFilter::GetPreferredSize(int* outWidth, int* outHeight, PlayTimeContext&) {
  if (outWidth) *outWidth = kWorkingWidth;
  if (outHeight) *outHeight = kWorkingHeight;
  return true;
}

void WebCamDepthFilter::Process(PlayTimeContext& ioContext) {
  const int w = ioContext.mProcessingWidth, h = ioContext.mProcessingHeight;
  vek::gfx::Image& matte = ioContext.mMatte;
  if (!HasSize(ioContext.mCurrentImage, w, h) || !HasSize(matte, w, h)) return;
  if (w != kWorkingWidth || h != kWorkingHeight) {
    matte.Clear();
    return;
  }
  FilterInitialTemplate::Process(ioContext);
  if (!HasDepth(ioContext) || !HasSize(matte, w, h)) return;
  // An absent filter changes nothing: the matte stays the resized depth.
  if (!mFilter) return;
  if (w != mLastWidth || h != mLastHeight) {
    mLastWidth = w;
    mLastHeight = h;
    mPixelCount = w * h;
    mFirstOutput = vek::gfx::Image(uint32_t(w), uint32_t(h), vek::gfx::PixelFormat_UInt8);
    mSecondOutput = vek::gfx::Image(uint32_t(w), uint32_t(h), vek::gfx::PixelFormat_UInt8);
    mPreviousColour = vek::gfx::Image(uint32_t(w), uint32_t(h), vek::gfx::PixelFormat_RGB);
    mPreviousDepth = vek::gfx::Image(uint32_t(w), uint32_t(h), vek::gfx::PixelFormat_UInt8);
    if (mPreviousColour.IsValid()) mPreviousColour.Clear();
    if (mPreviousDepth.IsValid()) mPreviousDepth.Clear();
  }
  if (!mFirstOutput.IsValid() || !mSecondOutput.IsValid() || !mPreviousColour.IsValid() ||
      !mPreviousDepth.IsValid()) {
    return;
  }
  vek::gfx::Image colour;
  {
    vek::ProfileScope scope("BLUR");
    const vek::gfx::FilterWindow window{-1, -1, 1, 1};
    const int32_t format = ioContext.mCurrentImage.GetFormat();
    auto mean = vek::gfx::CreateFilterSource(vek::gfx::MakeImageSource(ioContext.mCurrentImage), window, 2);
    if (mean) colour = vek::gfx::RenderToImage(vek::gfx::MakeFormatSource(std::move(mean), format), true);
  }
  // The filter reads 3-byte colour of the working size.
  if (!HasSize(colour, w, h) || colour.GetFormat() != vek::gfx::PixelFormat_RGB) return;
  mFilter->FilterDepthWithHistory(mPreviousColour, mPreviousDepth, colour, matte, mFirstOutput, mSecondOutput);
  CopyPixels(colour, mPreviousColour);
  CopyPixels(mFirstOutput, mPreviousDepth);
  CopyPixels(mSecondOutput, matte);
}

}  // namespace lumora
