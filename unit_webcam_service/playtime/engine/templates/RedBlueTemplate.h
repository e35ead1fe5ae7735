// Code 4: a ramp from 64 to 192 plus red minus blue of the frame.
#pragma once

#include "unit_webcam_service/playtime/engine/templates/BaseTemplateProcess.h"

namespace lumora {

class RedBlueTemplate : public BaseTemplateProcess {
public:
  using BaseTemplateProcess::BaseTemplateProcess;
  void Process(PlayTimeContext& ioContext) override;
  bool AcceptsMode(int inCode) override { return inCode == 4; }
};

}  // namespace lumora
