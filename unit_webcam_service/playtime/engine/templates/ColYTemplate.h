// Code 5: grey depth from the frame's colours through the colour-table model.
#pragma once

#include "unit_webcam_service/playtime/engine/templates/BaseTemplateProcess.h"

namespace lumora {

class ColYTemplate : public BaseTemplateProcess {
public:
  using BaseTemplateProcess::BaseTemplateProcess;
  void Process(PlayTimeContext& ioContext) override;
  bool AcceptsMode(int inCode) override { return inCode == 5; }
};

}  // namespace lumora
