#include "unit_webcam_service/playtime/engine/refine/FasterColourCubeProcess.h"

#include "unit_webcam_service/playtime/core/PlayTimeContext.h"

namespace lumora {

FasterColourCubeProcess::FasterColourCubeProcess(const PlayTimeParams& inParams,
                                                 const vek::gfx::ImageDescriptor& inDescriptor, int inWidth,
                                                 int inHeight, RefinementNeighboursPtr inNeighbours)
    : CubeProcess(inParams, inDescriptor, std::move(inNeighbours)),
      mCube(mNeighbours->mCreateFasterColourCube(inWidth, inHeight, 5)) {}

void FasterColourCubeProcess::ProcessCube(PlayTimeContext& ioContext) {
  if (!mCube) return;
  mCube->SetSize(ioContext.mProcessingWidth, ioContext.mProcessingHeight);
  if (ioContext.mSceneChange > 0.5) mCube->Reset();
  if (!ioContext.mFastFrame) mCube->UpdateValues(ioContext.mCurrentImage, ioContext.mMatte);
  mCube->OutputValues(ioContext.mCurrentImage, ioContext.mMatte);
}

}  // namespace lumora
