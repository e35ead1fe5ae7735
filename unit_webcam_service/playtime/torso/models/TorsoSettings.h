// Reading the torso model's keys from the "Custom" map: a missing key or a map of another kind gives
// the default; integers are read as ints (a double truncates) before any scaling.
#pragma once

#include "vek/Variant.h"

#include <string>

namespace vek::gfx {

inline const Variant* FindTorsoSetting(const Variant& inParams, const char* inKey) {
  return inParams.GetType() == Variant::kStringMap ? inParams.Find(inKey) : nullptr;
}

inline std::string TorsoSettingText(const Variant& inParams, const char* inKey, const char* inDefault) {
  const Variant* value = FindTorsoSetting(inParams, inKey);
  return value ? value->AsString(inDefault) : std::string(inDefault);
}

inline int TorsoSettingInt(const Variant& inParams, const char* inKey, int inDefault) {
  const Variant* value = FindTorsoSetting(inParams, inKey);
  return value ? value->AsInt(inDefault) : inDefault;
}

}  // namespace vek::gfx
