#include "unit_webcam_service/playtime/engine/refine/VirtualCubeProcess.h"

#include "unit_webcam_service/playtime/core/CustomSettings.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/engine/refine/CubeBlurs.h"
#include "unit_webcam_service/playtime/engine/refine/RefinementModes.h"

#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"

#include <string>

namespace lumora {

VirtualCubeProcess::VirtualCubeProcess(const PlayTimeParams& inParams, const vek::gfx::ImageDescriptor& inDescriptor,
                                       int inWidth, int inHeight, RefinementNeighboursPtr inNeighbours)
    : CubeProcess(inParams, inDescriptor, std::move(inNeighbours)) {
  const int mode = CubeModeFromParams(inParams);
  const auto& factory =
      (mode == 7 || mode == 8) ? mNeighbours->mCreateRGBComponentCube : mNeighbours->mCreateRGBXYCube;
  mCube = factory(inParams, inDescriptor, inWidth, inHeight);
}

int VirtualCubeProcess::GetInputType(int inPixelType) {
  return inPixelType == vek::gfx::PixelFormat_YUV ? inPixelType : vek::gfx::PixelFormat_RGB;
}

bool VirtualCubeProcess::PaintsFullResolution() const {
  const vek::Variant* option = FindCustomSetting(mParams, "outputScaling");
  return option && option->AsString("None") == "Full Res Cube";
}

bool VirtualCubeProcess::NeedsHistory(int inIndex) {
  return inIndex == kHistoryFullRGB && PaintsFullResolution();
}

void VirtualCubeProcess::ProcessCube(PlayTimeContext& ioContext) {
  vek::ProfileScope scope("VirtualCube");
  if (!mCube) return;
  vek::gfx::Image& matte = ioContext.mMatte;
  vek::gfx::Image colour = ioContext.mCurrentImage;
  if (RefinementFlag(mParams, 2) == 3) {
    vek::ProfileScope blurScope("Cube blur src");
    vek::gfx::Image blurred = Mean3x3(colour);
    if (blurred.IsValid()) colour = std::move(blurred);
  }
  if (!ioContext.mFastFrame) mCube->Update(colour, matte, float(ioContext.mSceneChange));
  if (PaintsFullResolution() && ioContext.mFullRGB.IsValid()) {
    matte.Allocate(uint32_t(ioContext.mInputWidth), uint32_t(ioContext.mInputHeight), vek::gfx::PixelFormat_UInt8);
    mCube->Apply(ioContext.mFullRGB, matte);
  } else {
    mCube->Apply(colour, matte);
  }
}

}  // namespace lumora
