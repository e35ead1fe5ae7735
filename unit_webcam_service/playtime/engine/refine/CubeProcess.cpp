#include "unit_webcam_service/playtime/engine/refine/CubeProcess.h"

#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/engine/refine/CubeBlurs.h"
#include "unit_webcam_service/playtime/engine/refine/RefinementModes.h"
#include "unit_webcam_service/playtime/engine/refine/RefinementProcess.h"

#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"

namespace lumora {

namespace {

constexpr int kBlurFlag = 2;
constexpr int kFilterFlag = 3;
constexpr int kCellKindFlag = 4;

// Blurs replace the matte only when they produced one.
void ReplaceWith(vek::gfx::Image& ioMatte, vek::gfx::Image inResult) {
  if (inResult.IsValid()) ioMatte = std::move(inResult);
}

}  // namespace

CubeProcess::CubeProcess(const PlayTimeParams& inParams, const vek::gfx::ImageDescriptor& inDescriptor,
                         RefinementNeighboursPtr inNeighbours)
    : RefinementStage(inDescriptor, std::move(inNeighbours)), mParams(inParams) {}

int CubeProcess::GetInputType(int) { return vek::gfx::PixelFormat_RGB; }

PlayTimeProcess* CubeProcess::Reconfigure(const PlayTimeParams& inParams, int inWidth, int inHeight) {
  if (GlobalFilterModeFromParams(inParams) == GlobalFilterMode_Cube &&
      CubeModeFromParams(inParams) == CubeModeFromParams(mParams) &&
      CubeQualityFromParams(inParams) == CubeQualityFromParams(mParams) &&
      RefinementFlag(inParams, kCellKindFlag) == RefinementFlag(mParams, kCellKindFlag) &&
      uint32_t(inWidth) == mDescriptor.mWidth && uint32_t(inHeight) == mDescriptor.mHeight) {
    mParams = inParams;
    return this;
  }
  return Replace(inParams, inWidth, inHeight);
}

void CubeProcess::Process(PlayTimeContext& ioContext) {
  vek::gfx::Image& matte = ioContext.mMatte;
  if (!matte.IsValid() || matte.GetFormat() != vek::gfx::PixelFormat_UInt8) return;
  const int32_t blur = RefinementFlag(mParams, kBlurFlag);
  if (blur == 4) {
    vek::ProfileScope scope("Cube Depth In Blur");
    ReplaceWith(matte, Mean3x3(matte));
  }
  ProcessCube(ioContext);
  {
    vek::ProfileScope scope("Cube Blur");
    if (blur == 1) {
      ReplaceWith(matte, Mean3x3(matte));
      ReplaceWith(matte, Mean3x3(matte));
    } else if (blur == 2) {
      ReplaceWith(matte, GaussianUInt8(matte, 1.5));
    }
  }
  {
    vek::ProfileScope scope("Cube Filter");
    const int32_t filter = RefinementFlag(mParams, kFilterFlag);
    if (filter == 1) {
      mNeighbours->mProcessUltraSmoothHQ(ioContext.mCurrentImage, matte, false, 1);
    } else if (filter == 2) {
      mNeighbours->mRunDiffusionAlgorithm(ioContext.mCurrentImage, matte, matte, vek::gfx::Image(), 0,
                                          ioContext.mProcessingHeight, 16, 0, true, true, false, 0, 0, 4, false);
    }
  }
}

}  // namespace lumora
