#include "unit_webcam_service/playtime/engine/enhance/EnhanceModes.h"
#include "unit_webcam_service/playtime/core/CustomSettings.h"
#include "unit_webcam_service/playtime/engine/enhance/FaceRectTrackerImpl.h"
#include "unit_webcam_service/playtime/engine/enhance/EnhanceProcess.h"

#include "unit_webcam_service/playtime/core/FaceDetector.h"
#include "unit_webcam_service/playtime/core/PlayTimeParams.h"
#include "unit_webcam_service/playtime/engine/enhance/DepthEnhanceStages.h"
#include "unit_webcam_service/playtime/engine/enhance/TemplateEnhance.h"

#include <new>
#include <string>

namespace lumora {

namespace {

struct NamedMode {
  const char* mName;
  int mCode;
};

constexpr NamedMode kNamedModes[] = {
    {"Off", EnhanceMode_Off},
    {"WebCam", EnhanceMode_WebCam},
    {"WebCamWithDepth", EnhanceMode_WebCamWithDepth},
    {"WebCamWithPoorDepth", EnhanceMode_WebCamWithPoorDepth},
    {"WebCamTorso", EnhanceMode_WebCamTorso},
};

}  // namespace

int EnhanceModeFromParams(const PlayTimeParams& inParams) {
  const std::string name = GetCustomText(inParams, "templateEnhanceMode", "");
  if (name.empty()) return inParams.mEnhanceMode;
  for (const NamedMode& mode : kNamedModes) {
    if (name == mode.mName) return mode.mCode;
  }
  return EnhanceMode_Off;
}

PlayTimeProcess* CreateEnhanceProcess(const PlayTimeParams& inParams, int inWidth, int inHeight) {
  try {
    PlayTimeProcess* stage = nullptr;
    switch (inParams.mEnhanceMode) {
      case EnhanceMode_WebCamWithDepth:
        stage = vek::gfx::CreateWebCamWithDepth(inParams);
        break;
      case EnhanceMode_GazeCorrection:
        stage = vek::gfx::CreateGazeCorrection(inParams);
        break;
      case EnhanceMode_WebCamWithPoorDepth:
        stage = vek::gfx::CreateWebCamWithPoorDepth(inParams);
        break;
      case EnhanceMode_FaceRectTracker:
        stage = vek::gfx::CreateFaceRectTracker(inParams);
        break;
      default:
        break;
    }
    // A member that is not in this build leaves the mode to the template enhancement.
    return stage ? stage : new TemplateEnhance(inParams);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace lumora
