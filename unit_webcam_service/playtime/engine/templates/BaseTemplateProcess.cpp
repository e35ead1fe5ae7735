#include "unit_webcam_service/playtime/engine/templates/BaseTemplateProcess.h"

#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/engine/templates/TemplateModes.h"

#include "vek/PixelFormat.h"

namespace lumora {

BaseTemplateProcess::BaseTemplateProcess(const PlayTimeParams& inParams, int inWidth, int inHeight)
    : mParameters(inParams), mWidth(inWidth), mHeight(inHeight) {}

PlayTimeProcess* BaseTemplateProcess::Reconfigure(const PlayTimeParams& inParams, int inWidth, int inHeight) {
  const int code = TemplateModeFromParams(inParams);
  StoreMode(code);
  if (inWidth == mWidth && inHeight == mHeight && AcceptsMode(code)) {
    mParameters = inParams;
    return this;
  }
  delete this;
  return CreateTemplateProcess(inParams, inWidth, inHeight);
}

void BaseTemplateProcess::SmoothWithPreviousMatte(PlayTimeContext& ioContext) const {
  if (mParameters.mAlgorithm != 2 || mParameters.mAlgorithmFlag[2][7] != 2 || !ioContext.mPreviousMatteValid) return;
  vek::gfx::Image& matte = ioContext.mMatte;
  const vek::gfx::Image& previous = ioContext.mPreviousMatte;
  if (!matte.IsValid() || !(previous.GetDescriptor() == matte.GetDescriptor())) return;
  const int32_t format = matte.GetFormat();
  if (format != vek::gfx::PixelFormat_UInt8 && format != vek::gfx::PixelFormat_UInt16) return;
  const int height = int(matte.GetHeight());
  const int samples = int(matte.GetWidth());
  for (int y = 0; y < height; ++y) {
    const uint8_t* before = previous.GetRow(y);
    uint8_t* now = matte.GetWritableRow(y);
    if (format == vek::gfx::PixelFormat_UInt8) {
      for (int x = 0; x < samples; ++x) now[x] = uint8_t((7 * before[x] + now[x] + 4) >> 3);
    } else {
      // 16-bit results blend with the same weights.
      const uint16_t* before16 = reinterpret_cast<const uint16_t*>(before);
      uint16_t* now16 = reinterpret_cast<uint16_t*>(now);
      for (int x = 0; x < samples; ++x) now16[x] = uint16_t((7 * uint32_t(before16[x]) + now16[x] + 4) >> 3);
    }
  }
}

}  // namespace lumora
