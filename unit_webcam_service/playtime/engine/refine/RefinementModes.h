// The choices behind the global-filter stage, read from the parameters: the global-filter mode (the
// stage family), the cube mode (which colour-cube stage) and the cube quality. The texts are the
// "Custom" options "globalFilter" and "globalFilterQuality", compared in full and case-sensitively.
#pragma once

#include <cstdint>

namespace lumora {

class PlayTimeParams;

// Global-filter modes with a meaning of their own; any other value follows Algorithm.
enum GlobalFilterMode : int {
  GlobalFilterMode_Components = 0,
  GlobalFilterMode_Smooth = 2,
  GlobalFilterMode_None = 3,
  GlobalFilterMode_Cube = 4,
  GlobalFilterMode_Segmented = 9,
};

// 4 for the cube texts, 2 for "Ultrasmooth", 3 for "Debug", else Algorithm.
int GlobalFilterModeFromParams(const PlayTimeParams& inParams);
// The cube stage's code for the cube texts, else the first flag of the current algorithm.
int CubeModeFromParams(const PlayTimeParams& inParams);
// 2 "high", 1 "medium", 0 "low", else the second flag of the current algorithm.
int CubeQualityFromParams(const PlayTimeParams& inParams);

// Flag inFlag of the current algorithm; an algorithm outside the flag table reads 0.
int32_t RefinementFlag(const PlayTimeParams& inParams, int inFlag);

}  // namespace lumora
