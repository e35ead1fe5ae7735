#include "unit_webcam_service/playtime/engine/refine/DepthColourCubeRollingProcess.h"

#include "unit_webcam_service/playtime/core/PlayTimeContext.h"

namespace lumora {

DepthColourCubeRollingProcess::DepthColourCubeRollingProcess(const PlayTimeParams& inParams,
                                                             const vek::gfx::ImageDescriptor& inDescriptor,
                                                             RefinementNeighboursPtr inNeighbours)
    : CubeProcess(inParams, inDescriptor, std::move(inNeighbours)),
      mCube(int32_t(inDescriptor.mWidth / 10), int32_t(inDescriptor.mHeight / 10)) {}

// The window learns and paints in one step, so fast frames run it too.
void DepthColourCubeRollingProcess::ProcessCube(PlayTimeContext& ioContext) {
  mCube.Process(ioContext.mCurrentImage, ioContext.mMatte, ioContext.mMatte);
}

}  // namespace lumora
