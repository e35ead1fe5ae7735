#include "unit_webcam_service/playtime/motion/CustomSettings.h"

#include "unit_webcam_service/playtime/core/PlayTimeParams.h"

namespace lumora {

namespace {

const vek::Variant* FindSetting(const PlayTimeParams& inParams, const char* inKey) {
  return inParams.mCustom.GetType() == vek::Variant::kStringMap ? inParams.mCustom.Find(inKey) : nullptr;
}

}  // namespace

std::string GetCustomText(const PlayTimeParams& inParams, const char* inKey, const char* inDefault) {
  const vek::Variant* value = FindSetting(inParams, inKey);
  return value ? value->AsString(inDefault) : std::string(inDefault);
}

bool GetCustomFlag(const PlayTimeParams& inParams, const char* inKey, bool inDefault) {
  const vek::Variant* value = FindSetting(inParams, inKey);
  return value ? value->AsBool(inDefault) : inDefault;
}

}  // namespace lumora
