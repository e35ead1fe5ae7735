#include "unit_webcam_service/playtime/engine/refine/RGBBinaryCubeProcess.h"

#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/engine/refine/RefinementModes.h"

#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"

namespace lumora {

RGBBinaryCubeProcess::RGBBinaryCubeProcess(const PlayTimeParams& inParams,
                                           const vek::gfx::ImageDescriptor& inDescriptor, int inWidth, int inHeight,
                                           bool inTwoByTwo, RefinementNeighboursPtr inNeighbours)
    : CubeProcess(inParams, inDescriptor, std::move(inNeighbours)),
      mCube(mNeighbours->mCreateFastColourCube(inWidth, inHeight, CubeQualityFromParams(inParams) + 4)),
      mTwoByTwo(inTwoByTwo) {}

int RGBBinaryCubeProcess::GetInputType(int inPixelType) {
  return inPixelType == vek::gfx::PixelFormat_YUV ? inPixelType : vek::gfx::PixelFormat_RGB;
}

void RGBBinaryCubeProcess::ProcessCube(PlayTimeContext& ioContext) {
  vek::ProfileScope scope("RGBBinaryCubeProcess");
  if (!mCube) return;
  const vek::gfx::Image none;
  if (!ioContext.mFastFrame) {
    if (mTwoByTwo) {
      mCube->Add2x2(ioContext.mCurrentImage, ioContext.mMatte, none);
    } else {
      mCube->Add(ioContext.mCurrentImage, ioContext.mMatte, none);
    }
  }
  mCube->GetValues(ioContext.mCurrentImage, none, ioContext.mMatte, 0);
}

}  // namespace lumora
