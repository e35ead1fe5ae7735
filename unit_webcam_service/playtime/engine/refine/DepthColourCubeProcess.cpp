#include "unit_webcam_service/playtime/engine/refine/DepthColourCubeProcess.h"

#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/engine/refine/RefinementModes.h"

namespace lumora {

DepthColourCubeProcess::DepthColourCubeProcess(const PlayTimeParams& inParams,
                                               const vek::gfx::ImageDescriptor& inDescriptor,
                                               RefinementNeighboursPtr inNeighbours)
    : CubeProcess(inParams, inDescriptor, std::move(inNeighbours)), mCube(128) {}

void DepthColourCubeProcess::ProcessCube(PlayTimeContext& ioContext) {
  mCube.SetQualityMode(CubeQualityFromParams(mParams));
  if (!ioContext.mFastFrame) {
    mCube.ProcessColourDepths(ioContext.mCurrentImage, ioContext.mMatte, float(ioContext.mSceneChange));
  }
  mCube.Apply(ioContext.mCurrentImage, ioContext.mMatte);
}

}  // namespace lumora
