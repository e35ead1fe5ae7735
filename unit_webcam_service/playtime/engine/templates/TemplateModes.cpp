#include "unit_webcam_service/playtime/engine/templates/TemplateModes.h"

#include "unit_webcam_service/playtime/core/CustomSettings.h"
#include "unit_webcam_service/playtime/engine/templates/ColYTemplate.h"
#include "unit_webcam_service/playtime/engine/templates/ConstTemplate.h"
#include "unit_webcam_service/playtime/engine/templates/DynamicTemplate.h"
#include "unit_webcam_service/playtime/engine/templates/EigenDepthAndroidTemplate.h"
#include "unit_webcam_service/playtime/engine/templates/EigenDepthTemplate.h"
#include "unit_webcam_service/playtime/engine/templates/FeaturesTemplate.h"
#include "unit_webcam_service/playtime/engine/templates/FilterInitialMixerTemplate.h"
#include "unit_webcam_service/playtime/engine/templates/OcclusionTemplate.h"
#include "unit_webcam_service/playtime/engine/templates/RampTemplate.h"
#include "unit_webcam_service/playtime/engine/templates/RedBlueTemplate.h"
#include "unit_webcam_service/playtime/engine/templates/TorsoCnn.h"
#include "unit_webcam_service/playtime/engine/templates/TorsoTenq.h"
#include "unit_webcam_service/playtime/engine/templates/WebCamDepthFilter.h"

#include <new>
#include <string>

namespace lumora {
namespace {

struct NamedMode {
  const char* name;
  int code;
};

// The names of the "templateMode" option; code 12 has none.
constexpr NamedMode kNamedModes[] = {
    {"Ramp", TemplateMode_Ramp},
    {"BDetect", TemplateMode_BDetect},
    {"Zen", TemplateMode_Zen},
    {"Occlusion", TemplateMode_Occlusion},
    {"RedBlue", TemplateMode_RedBlue},
    {"ColY", TemplateMode_ColY},
    {"Far", TemplateMode_Far},
    {"Middle", TemplateMode_Middle},
    {"Features", TemplateMode_Features},
    {"ZenAndroid", TemplateMode_ZenAndroid},
    {"Input Depth", TemplateMode_InputDepth},
    {"DesparkleDepth", TemplateMode_DesparkleDepth},
    {"TorsoCnn", TemplateMode_TorsoCnn},
    {"TorsoTenq", TemplateMode_TorsoTenq},
    {"WebCam Depth Filter", TemplateMode_WebCamDepthFilter},
};

BaseTemplateProcess* Make(int inCode, const PlayTimeParams& inParams, int inWidth, int inHeight) {
  switch (inCode) {
    case TemplateMode_BDetect:
      return new DynamicTemplate(inParams, inWidth, inHeight);
    case TemplateMode_Zen:
      return new EigenDepthTemplate(inParams, inWidth, inHeight);
    case TemplateMode_Occlusion:
      return new OcclusionTemplate(inParams, inWidth, inHeight);
    case TemplateMode_RedBlue:
      return new RedBlueTemplate(inParams, inWidth, inHeight);
    case TemplateMode_ColY:
      return new ColYTemplate(inParams, inWidth, inHeight);
    case TemplateMode_Far:
    case TemplateMode_Middle:
      return new ConstTemplate(inParams, inWidth, inHeight, inCode);
    case TemplateMode_Features:
      return new FeaturesTemplate(inParams, inWidth, inHeight);
    case TemplateMode_ZenAndroid:
      return new EigenDepthAndroidTemplate(inParams, inWidth, inHeight);
    case TemplateMode_InputDepth:
      return new FilterInitialTemplate(inParams, inWidth, inHeight, inCode);
    case TemplateMode_DesparkleDepth:
      return new FilterInitialDesparkleTemplate(inParams, inWidth, inHeight, inCode);
    case TemplateMode_InitialMixer:
      return new FilterInitialMixerTemplate(inParams, inWidth, inHeight, inCode);
    case TemplateMode_TorsoCnn:
      return new TorsoCnn(inParams, inWidth, inHeight);
    case TemplateMode_TorsoTenq:
      return new TorsoTenq(inParams, inWidth, inHeight);
    case TemplateMode_WebCamDepthFilter:
      return new WebCamDepthFilter(inParams, inWidth, inHeight, inCode);
    default:
      // Code 0 and every code outside the table, 17 included.
      return new RampTemplate(inParams, inWidth, inHeight);
  }
}

}  // namespace

int TemplateModeFromParams(const PlayTimeParams& inParams) {
  const std::string name = GetCustomText(inParams, "templateMode", "");
  if (name.empty()) return inParams.mDepthMode;
  for (const NamedMode& mode : kNamedModes) {
    if (name == mode.name) return mode.code;
  }
  return 0;
}

BaseTemplateProcess* CreateTemplateProcess(const PlayTimeParams& inParams, int inWidth, int inHeight) {
  try {
    return Make(TemplateModeFromParams(inParams), inParams, inWidth, inHeight);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace lumora
