// The current algorithm's flags, as the cube factories read them.
#pragma once

#include "unit_webcam_service/playtime/core/PlayTimeParams.h"

#include <cstdint>

namespace vek::gfx {

inline constexpr int kCubeFilterKindFlag = 0;
inline constexpr int kCubeQualityFlag = 1;
inline constexpr int kCubeCellModeFlag = 4;

// Flag inFlag of the algorithm the parameters select; 0 when the selection is out of range.
inline int32_t CurrentAlgorithmFlag(const lumora::PlayTimeParams& inParams, int inFlag) {
  const int32_t algorithm = inParams.mAlgorithm;
  if (algorithm < 0 || algorithm >= lumora::PlayTimeParams::kAlgorithmRows) return 0;
  return inParams.mAlgorithmFlag[algorithm][inFlag];
}

}  // namespace vek::gfx
