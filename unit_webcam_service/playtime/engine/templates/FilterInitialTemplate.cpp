#include "unit_webcam_service/playtime/engine/templates/FilterInitialTemplate.h"

#include "unit_webcam_service/gfx/source/ImageImageSource.h"
#include "unit_webcam_service/gfx/source/RenderLayerList.h"
#include "unit_webcam_service/gfx/source/ResizeImageSource.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/engine/templates/TemplateModes.h"

#include "vek/PixelFormat.h"
#include "vek/VirtualCallback.h"

#include <cstring>

namespace lumora {

FilterInitialTemplate::FilterInitialTemplate(const PlayTimeParams& inParams, int inWidth, int inHeight, int inCode)
    : BaseTemplateProcess(inParams, inWidth, inHeight), mCode(inCode) {}

bool FilterInitialTemplate::AcceptsMode(int inCode) { return inCode == TemplateModeFromParams(mParameters); }

bool FilterInitialTemplate::HasDepth(const PlayTimeContext& inContext) { return inContext.mSideImages[PlayTimeContext::kSideDepthView].IsValid(); }

void FilterInitialTemplate::Process(PlayTimeContext& ioContext) {
  const int w = ioContext.mProcessingWidth, h = ioContext.mProcessingHeight;
  vek::gfx::Image& matte = ioContext.mMatte;
  matte.Allocate(uint32_t(w), uint32_t(h), vek::gfx::PixelFormat_UInt8);
  if (!matte.IsValid()) return;
  if (HasDepth(ioContext)) {
    auto resized = vek::gfx::MakeResizeSource(vek::gfx::MakeImageSource(ioContext.mSideImages[PlayTimeContext::kSideDepthView]), w, h, 0);
    if (resized) {
      matte.MakeWritable();
      matte.Render(std::move(resized), 0, 0, vek::gfx::RenderMode_Copy, false);
      if (matte.GetFormat() == vek::gfx::PixelFormat_UInt8 && int(matte.GetWidth()) == w &&
          int(matte.GetHeight()) == h) {
        return;
      }
      // A depth format that cannot be drawn as grey: start again from the fill value.
      matte = vek::gfx::Image(uint32_t(w), uint32_t(h), vek::gfx::PixelFormat_UInt8);
      if (!matte.IsValid()) return;
    }
  }
  const uint8_t fill = GetFillValue();
  for (int y = 0; y < h; ++y) std::memset(matte.GetWritableRow(y), fill, size_t(w));
}

}  // namespace lumora
