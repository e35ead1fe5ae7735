#include "unit_webcam_service/playtime/core/CustomSettings.h"

#include "unit_webcam_service/playtime/core/PlayTimeParams.h"

namespace lumora {

const vek::Variant* FindCustomSetting(const PlayTimeParams& inParams, const char* inKey) {
  return inParams.mCustom.GetType() == vek::Variant::kStringMap ? inParams.mCustom.Find(inKey) : nullptr;
}

std::string GetCustomText(const PlayTimeParams& inParams, const char* inKey, const char* inDefault) {
  const vek::Variant* value = FindCustomSetting(inParams, inKey);
  return value ? value->AsString(inDefault) : std::string(inDefault);
}

bool GetCustomFlag(const PlayTimeParams& inParams, const char* inKey, bool inDefault) {
  const vek::Variant* value = FindCustomSetting(inParams, inKey);
  return value ? value->AsBool(inDefault) : inDefault;
}

int GetCustomInt(const PlayTimeParams& inParams, const char* inKey, int inDefault) {
  const vek::Variant* value = FindCustomSetting(inParams, inKey);
  return value ? value->AsInt(inDefault) : inDefault;
}

}  // namespace lumora
