#include "unit_webcam_service/playtime/engine/templates/RampTemplate.h"

#include "unit_webcam_service/playtime/core/PlayTimeContext.h"

#include "vek/PixelFormat.h"

#include <cstring>

namespace lumora {

RampTemplate::RampTemplate(const PlayTimeParams& inParams, int inWidth, int inHeight)
    : BaseTemplateProcess(inParams, inWidth, inHeight),
      mRamp(uint32_t(inWidth), uint32_t(inHeight), inParams.mTemplatePixelType) {
  // Formats without a ramp and degenerate sides stay 0 rather than undefined.
  if (mRamp.IsValid()) mRamp.Clear();
}

void RampTemplate::Build(int inKind) {
  const int32_t format = mParameters.mTemplatePixelType;
  mBuiltKind = inKind;
  mBuiltFormat = format;
  if (mRamp.GetFormat() != format) {
    mRamp = vek::gfx::Image(uint32_t(mWidth), uint32_t(mHeight), format);
    if (mRamp.IsValid()) mRamp.Clear();
  }
  if (!mRamp.IsValid() || (format != vek::gfx::PixelFormat_UInt8 && format != vek::gfx::PixelFormat_UInt16)) return;
  const int64_t top = format == vek::gfx::PixelFormat_UInt8 ? 255 : 65535;
  const int w = int(mRamp.GetWidth()), h = int(mRamp.GetHeight());
  const bool across = inKind == 2 || inKind == 3;
  // A ramp along a side of one pixel has no slope: 0.
  const int64_t span = across ? w - 1 : h - 1;
  auto level = [&](int64_t inAt) { return span > 0 ? top * inAt / span : 0; };
  for (int y = 0; y < h; ++y) {
    uint8_t* row = mRamp.GetWritableRow(y);
    for (int x = 0; x < w; ++x) {
      const int64_t at = inKind == 2 ? x : inKind == 3 ? w - 1 - x : y;
      const int64_t v = level(at);
      if (format == vek::gfx::PixelFormat_UInt8) {
        row[x] = uint8_t(v);
      } else {
        reinterpret_cast<uint16_t*>(row)[x] = uint16_t(v);
      }
    }
  }
}

void RampTemplate::Process(PlayTimeContext& ioContext) {
  const int kind = mParameters.mRampKind;
  if (kind != mBuiltKind) Build(kind);
  ioContext.mMatte = mRamp;
  SmoothWithPreviousMatte(ioContext);
}

}  // namespace lumora
