#include "unit_webcam_service/playtime/engine/post/DepthDeramp.h"

#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/engine/post/DepthPostStages.h"
#include "unit_webcam_service/playtime/engine/refine/RefinementModes.h"

#include "vek/PixelFormat.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace lumora {

namespace {

bool Enabled(const PlayTimeParams& inParams) { return RefinementFlag(inParams, 7) == 1; }

// Each row of the matte through inPixel(matte value, scratch value).
template <class T, class Pixel>
void DerampRows(vek::gfx::Image& ioMatte, const vek::gfx::Image& inScratch, Pixel inPixel) {
  const int width = int(ioMatte.GetWidth());
  const int height = int(ioMatte.GetHeight());
  uint8_t* first = ioMatte.GetWritablePixels();
  const int64_t stride = ioMatte.GetStride();
  for (int y = 0; y < height; ++y) {
    T* r = reinterpret_cast<T*>(first + y * stride);
    const T* f = reinterpret_cast<const T*>(inScratch.GetRow(y));
    for (int x = 0; x < width; ++x) r[x] = inPixel(r[x], f[x]);
  }
}

}  // namespace

DepthDeramp::DepthDeramp(const PlayTimeParams& inParams) : mEnabled(Enabled(inParams)) {}

PlayTimeProcess* DepthDeramp::Reconfigure(const PlayTimeParams& inParams, int, int) {
  mEnabled = Enabled(inParams);
  return this;
}

void DepthDeramp::Process(PlayTimeContext& ioContext) {
  vek::gfx::Image& matte = ioContext.mMatte;
  const vek::gfx::Image& scratch = ioContext.mScratchImage;
  if (!mEnabled || !matte.IsValid() || !scratch.IsValid()) return;
  if (scratch.GetWidth() != matte.GetWidth() || scratch.GetHeight() != matte.GetHeight() ||
      scratch.GetBytesPerPixel() != matte.GetBytesPerPixel())
    return;
  switch (matte.GetFormat()) {
    case vek::gfx::PixelFormat_UInt8:
      DerampRows<uint8_t>(matte, scratch,
                          [](int inR, int inF) { return uint8_t(std::clamp(inR - inF + 127, 0, 255)); });
      break;
    case vek::gfx::PixelFormat_UInt16:
      DerampRows<uint16_t>(matte, scratch,
                           [](int inR, int inF) { return uint16_t(std::clamp(inR - inF + 32767, 0, 65535)); });
      break;
    case vek::gfx::PixelFormat_Float32:
      // Integer parts compared in double precision: NaN and infinities never reach an integer.
      DerampRows<float>(matte, scratch, [](float inR, float inF) {
        return std::trunc(double(inR)) - std::trunc(double(inF)) >= 1.0 ? 1.0f : 0.0f;
      });
      break;
    default:
      break;
  }
}

PlayTimeProcess* CreateDepthDeramp(const PlayTimeParams& inParams, int, int) {
  return new (std::nothrow) DepthDeramp(inParams);
}

}  // namespace lumora
