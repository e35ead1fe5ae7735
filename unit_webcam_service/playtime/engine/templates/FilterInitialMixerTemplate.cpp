#include "unit_webcam_service/playtime/engine/templates/FilterInitialMixerTemplate.h"

#include "unit_webcam_service/gfx/draw/ImageView.h"
#include "unit_webcam_service/playtime/core/BlurHelpers.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/engine/templates/Filters3x3.h"

#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"

#include <algorithm>

namespace lumora {

FilterInitialMixerTemplate::FilterInitialMixerTemplate(const PlayTimeParams& inParams, int inWidth, int inHeight,
                                                       int inCode)
    : FilterInitialDesparkleTemplate(inParams, inWidth, inHeight, inCode),
      mMaximiser(vek::gfx::CreateMaximiser(inWidth, inHeight)) {}

void FilterInitialMixerTemplate::Process(PlayTimeContext& ioContext) {
  vek::ProfileScope scope("InitialMixer");
  FilterInitialDesparkleTemplate::Process(ioContext);
  vek::gfx::Image& matte = ioContext.mMatte;
  if (!HasDepth(ioContext) || !matte.IsValid()) return;
  const auto seeds = vek::gfx::ImageView<vek::gfx::vekA>::Writable(matte);
  vek::gfx::ErodeFilter3x3(seeds, seeds);
  // The maximiser needs 3-byte colour of the grid's size; any other frame keeps the desparkled
  // matte.
  const vek::gfx::Image smoothed = vek::gfx::BlurImage(ioContext.mCurrentImage, 1, "Smooth Image");
  if (!mMaximiser || smoothed.GetBytesPerPixel() != 3 || smoothed.GetWidth() != matte.GetWidth() ||
      smoothed.GetHeight() != matte.GetHeight() || int(matte.GetWidth()) != mWidth ||
      int(matte.GetHeight()) != mHeight) {
    return;
  }
  const vek::gfx::ImageView<vek::gfx::vekBGR> colour(smoothed);
  mMaximiser->SetParameters(32, 23, 10, 768);
  mMaximiser->Process(colour, seeds, 1.0, 0.0);
  vek::gfx::Image background(matte.GetWidth(), matte.GetHeight(), vek::gfx::PixelFormat_UInt8);
  if (!background.IsValid()) return;
  const auto backgroundView = vek::gfx::ImageView<vek::gfx::vekA>::Writable(background);
  vek::gfx::EmptyNeighbourhoodFilter3x3(seeds, backgroundView);
  mMaximiser->Process(colour, backgroundView, 1.0, 0.0);
  for (int y = 0; y < mHeight; ++y) {
    uint8_t* out = seeds.GetRow(y);
    const uint8_t* back = backgroundView.GetRow(y);
    for (int x = 0; x < mWidth; ++x) out[x] = uint8_t(std::clamp(int(out[x]) - int(back[x]) + 128, 0, 255));
  }
}

}  // namespace lumora
