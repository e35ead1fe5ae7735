// Code 0 and every code outside the table: a synthetic ramp, built once per ramp kind and handed to
// the context by reference.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/engine/templates/BaseTemplateProcess.h"

namespace lumora {

class RampTemplate : public BaseTemplateProcess {
public:
  RampTemplate(const PlayTimeParams& inParams, int inWidth, int inHeight);
  int GetInputType(int inPixelType) override { return inPixelType; }
  void Process(PlayTimeContext& ioContext) override;
  bool AcceptsMode(int inCode) override { return inCode == 0; }

private:
  void Build(int inKind);

  vek::gfx::Image mRamp;
  int mBuiltKind = -1;
  int mBuiltFormat = 0;
};

}  // namespace lumora
