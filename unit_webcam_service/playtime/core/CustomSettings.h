// Reading the stages' named settings from the parameters' "Custom" map: one reader for the engine
// and every family, so a missing map, a missing key and a default are treated alike everywhere.
#pragma once

#include "vek/Variant.h"

#include <string>

namespace lumora {

class PlayTimeParams;

// The setting's value, or null when the map or the key is missing.
const vek::Variant* FindCustomSetting(const PlayTimeParams& inParams, const char* inKey);
// The setting's text, or the default when the map or the key is missing.
std::string GetCustomText(const PlayTimeParams& inParams, const char* inKey, const char* inDefault);
// The setting as a flag, or the default when the map or the key is missing.
bool GetCustomFlag(const PlayTimeParams& inParams, const char* inKey, bool inDefault);
// The setting as a whole number, or the default when the map or the key is missing.
int GetCustomInt(const PlayTimeParams& inParams, const char* inKey, int inDefault);

}  // namespace lumora
