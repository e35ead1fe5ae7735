#include "unit_webcam_service/playtime/engine/templates/FilterInitialDesparkleTemplate.h"

#include "unit_webcam_service/gfx/draw/ImageView.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/engine/templates/Filters3x3.h"

namespace lumora {

void FilterInitialDesparkleTemplate::Process(PlayTimeContext& ioContext) {
  FilterInitialTemplate::Process(ioContext);
  if (!HasDepth(ioContext) || !ioContext.mMatte.IsValid()) return;
  const auto matte = vek::gfx::ImageView<vek::gfx::vekA>::Writable(ioContext.mMatte);
  vek::gfx::DesparkleFilter3x3(matte, matte);
  vek::gfx::ErodeFilter3x3(matte, matte);
}

}  // namespace lumora
