// Reading the stages' named settings from the parameters' "Custom" map.
#pragma once

#include <string>

namespace lumora {

class PlayTimeParams;

// The setting's text, or the default when the map or the key is missing.
std::string GetCustomText(const PlayTimeParams& inParams, const char* inKey, const char* inDefault);
// The setting as a flag, or the default when the map or the key is missing.
bool GetCustomFlag(const PlayTimeParams& inParams, const char* inKey, bool inDefault);

}  // namespace lumora
