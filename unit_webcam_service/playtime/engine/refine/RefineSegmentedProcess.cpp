#include "unit_webcam_service/playtime/engine/refine/RefineSegmentedProcess.h"

#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/engine/refine/RefinementModes.h"
#include "unit_webcam_service/playtime/engine/refine/RefinementProcess.h"

namespace lumora {

RefineSegmentedProcess::RefineSegmentedProcess(const PlayTimeParams& inParams,
                                               const vek::gfx::ImageDescriptor& inDescriptor,
                                               RefinementNeighboursPtr inNeighbours)
    : RefinementStage(inDescriptor, std::move(inNeighbours)),
      mBlobber(mNeighbours->mCreateSegmentBlobber()),
      mParams(inParams) {}

RefineSegmentedProcess::~RefineSegmentedProcess() = default;

PlayTimeProcess* RefineSegmentedProcess::Reconfigure(const PlayTimeParams& inParams, int inWidth, int inHeight) {
  if (inParams.mAlgorithm == 9) {
    mParams = inParams;
    return this;
  }
  return Replace(inParams, inWidth, inHeight);
}

void RefineSegmentedProcess::Process(PlayTimeContext& ioContext) {
  // A blobber that could not be made leaves the matte as it is.
  if (!mBlobber) return;
  vek::gfx::Image& matte = ioContext.mMatte;
  const vek::gfx::Image& frame = ioContext.mCurrentImage;
  mBlobber->GetSegments(frame, float(ioContext.mSceneChange));
  mBlobber->UpdateSegmentDepths(matte);
  if (RefinementFlag(mParams, 1) == 1) mBlobber->UltraSmoothDepths();
  if (RefinementFlag(mParams, 0) == 0) {
    mBlobber->GetHardDepthImage(frame, matte);
  } else {
    mBlobber->GetSoftDepthImage(frame, matte);
  }
}

}  // namespace lumora
