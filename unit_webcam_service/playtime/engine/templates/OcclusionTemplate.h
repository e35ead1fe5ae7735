// Code 3: depth from occlusion cues of the frame (method 0).
#pragma once

#include "unit_webcam_service/playtime/engine/templates/BaseTemplateProcess.h"

namespace lumora {

class OcclusionTemplate : public BaseTemplateProcess {
public:
  using BaseTemplateProcess::BaseTemplateProcess;
  void Process(PlayTimeContext& ioContext) override;
  bool AcceptsMode(int inCode) override { return inCode == 3; }
};

}  // namespace lumora
