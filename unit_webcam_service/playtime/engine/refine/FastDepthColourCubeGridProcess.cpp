#include "unit_webcam_service/playtime/engine/refine/FastDepthColourCubeGridProcess.h"

#include "unit_webcam_service/playtime/core/PlayTimeContext.h"

namespace lumora {

FastDepthColourCubeGridProcess::FastDepthColourCubeGridProcess(const PlayTimeParams& inParams,
                                                               const vek::gfx::ImageDescriptor& inDescriptor,
                                                               RefinementNeighboursPtr inNeighbours)
    : CubeProcess(inParams, inDescriptor, std::move(inNeighbours)) {}

void FastDepthColourCubeGridProcess::ProcessCube(PlayTimeContext& ioContext) {
  if (!ioContext.mFastFrame) {
    mCube.Process(ioContext.mCurrentImage, ioContext.mMatte, float(ioContext.mSceneChange));
  }
  mCube.Apply(ioContext.mCurrentImage, ioContext.mMatte);
}

}  // namespace lumora
