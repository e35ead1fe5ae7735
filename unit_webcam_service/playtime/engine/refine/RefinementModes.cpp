#include "unit_webcam_service/playtime/engine/refine/RefinementModes.h"

#include "unit_webcam_service/playtime/core/CustomSettings.h"
#include "unit_webcam_service/playtime/core/PlayTimeParams.h"
#include "unit_webcam_service/playtime/cubes/colour/CubeFlags.h"

#include <string>

namespace lumora {

namespace {

struct NamedCode {
  const char* mName;
  int mCode;
};

constexpr NamedCode kGlobalFilterModes[] = {
    {"CC", GlobalFilterMode_Cube},          {"Component CC", GlobalFilterMode_Cube},
    {"Component CC Bin", GlobalFilterMode_Cube}, {"CC Bin", GlobalFilterMode_Cube},
    {"Ultrasmooth", GlobalFilterMode_Smooth}, {"Debug", GlobalFilterMode_None},
};

constexpr NamedCode kCubeModes[] = {
    {"CC", 1},
    {"Component CC", 7},
    {"Component CC Bin", 8},
    {"CC Bin", 5},
};

constexpr NamedCode kCubeQualities[] = {
    {"high", 2},
    {"medium", 1},
    {"low", 0},
};

std::string CustomText(const PlayTimeParams& inParams, const char* inKey) {
  return GetCustomText(inParams, inKey, "default");
}

template <size_t N>
int Lookup(const NamedCode (&inTable)[N], const std::string& inName, int inOtherwise) {
  for (const NamedCode& entry : inTable) {
    if (inName == entry.mName) return entry.mCode;
  }
  return inOtherwise;
}

}  // namespace

int32_t RefinementFlag(const PlayTimeParams& inParams, int inFlag) {
  return vek::gfx::CurrentAlgorithmFlag(inParams, inFlag);
}

int GlobalFilterModeFromParams(const PlayTimeParams& inParams) {
  return Lookup(kGlobalFilterModes, CustomText(inParams, "globalFilter"), inParams.mAlgorithm);
}

int CubeModeFromParams(const PlayTimeParams& inParams) {
  return Lookup(kCubeModes, CustomText(inParams, "globalFilter"), RefinementFlag(inParams, 0));
}

int CubeQualityFromParams(const PlayTimeParams& inParams) {
  return Lookup(kCubeQualities, CustomText(inParams, "globalFilterQuality"), RefinementFlag(inParams, 1));
}

}  // namespace lumora
