// Code 12 (DepthMode 12 only): the desparkled depth's foreground and background seeds grown into
// the colour frame by the maximiser, giving 255 foreground, 0 background and 128 between.
#pragma once

#include "unit_webcam_service/playtime/core/Maximiser.h"
#include "unit_webcam_service/playtime/engine/templates/FilterInitialDesparkleTemplate.h"

#include <memory>

namespace lumora {

class FilterInitialMixerTemplate : public FilterInitialDesparkleTemplate {
public:
  FilterInitialMixerTemplate(const PlayTimeParams& inParams, int inWidth, int inHeight, int inCode);
  void Process(PlayTimeContext& ioContext) override;

private:
  std::unique_ptr<vek::gfx::Maximiser> mMaximiser;
};

}  // namespace lumora
