// Code 2 ("Zen"): depth estimated from the "RGB" frame by the learned or eigen model.
#pragma once

#include "unit_webcam_service/playtime/engine/templates/BaseTemplateProcess.h"

#include "vek/PixelFormat.h"

namespace lumora {

class EigenDepthTemplate : public BaseTemplateProcess {
public:
  using BaseTemplateProcess::BaseTemplateProcess;
  int GetInputType(int) override { return vek::gfx::PixelFormat_RGB; }
  void Process(PlayTimeContext& ioContext) override;
  bool AcceptsMode(int inCode) override { return inCode == 2 || inCode == 17; }
};

}  // namespace lumora
