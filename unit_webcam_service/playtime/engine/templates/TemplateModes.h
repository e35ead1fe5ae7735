// The template mode table: the "templateMode" option of the "Custom" map names a mode; an empty
// option means the parameters' DepthMode itself.
#pragma once

#include "unit_webcam_service/playtime/core/PlayTimeParams.h"

namespace lumora {

class BaseTemplateProcess;

enum TemplateMode : int {
  TemplateMode_Ramp = 0,
  TemplateMode_BDetect = 1,
  TemplateMode_Zen = 2,
  TemplateMode_Occlusion = 3,
  TemplateMode_RedBlue = 4,
  TemplateMode_ColY = 5,
  TemplateMode_Far = 6,
  TemplateMode_Middle = 7,
  TemplateMode_Features = 8,
  TemplateMode_ZenAndroid = 9,
  TemplateMode_InputDepth = 10,
  TemplateMode_DesparkleDepth = 11,
  TemplateMode_InitialMixer = 12,  // no name: DepthMode 12 only
  TemplateMode_TorsoCnn = 13,
  TemplateMode_TorsoTenq = 14,
  TemplateMode_WebCamDepthFilter = 15,
  TemplateMode_ZenVariant = 17,  // accepted by a running eigen-depth stage, made as a ramp
};

// The code of the option's name (compared in full, case-sensitively); an empty or missing option
// gives DepthMode, a name not in the table 0.
int TemplateModeFromParams(const PlayTimeParams& inParams);

// The stage of the parameters' mode, owned by the caller; null when memory cannot be had.
BaseTemplateProcess* CreateTemplateProcess(const PlayTimeParams& inParams, int inWidth, int inHeight);

}  // namespace lumora
