#include "unit_webcam_service/playtime/engine/refine/SmoothProcess.h"

#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/engine/refine/RefinementProcess.h"

#include "vek/PixelFormat.h"

namespace lumora {

namespace {

// The buffer blur's layout code of one byte per pixel.
constexpr int kGreyLayout = 6;

bool IsGreyMatte(const vek::gfx::Image& inMatte) {
  return inMatte.IsValid() && inMatte.GetFormat() == vek::gfx::PixelFormat_UInt8;
}

}  // namespace

SmoothProcess::SmoothProcess(bool inRefine, const PlayTimeParams& inParams,
                             const vek::gfx::ImageDescriptor& inDescriptor, RefinementNeighboursPtr inNeighbours)
    : RefinementStage(inDescriptor, std::move(inNeighbours)), mRefine(inRefine), mParams(inParams) {}

bool SmoothProcess::RefineActive() const { return mParams.mAlgorithm == 2 && mParams.mAlgorithmFlag[2][3] == 5; }

int SmoothProcess::GetInputType(int inPixelType) {
  if (mRefine && !RefineActive()) return inPixelType;
  return ColourInputType(inPixelType);
}

PlayTimeProcess* SmoothProcess::Reconfigure(const PlayTimeParams& inParams, int inWidth, int inHeight) {
  const int a = inParams.mAlgorithm;
  if (mRefine || ((a == 1 || a == 2 || a == 8) && inParams.mTemplatePixelType == mParams.mTemplatePixelType)) {
    mParams = inParams;
    return this;
  }
  return Replace(inParams, inWidth, inHeight);
}

void SmoothProcess::Diffuse(PlayTimeContext& ioContext, int32_t inKind) {
  const auto& flags = mParams.mAlgorithmFlag[2];
  vek::gfx::Image& matte = ioContext.mMatte;
  mNeighbours->mRunDiffusionAlgorithm(ioContext.mCurrentImage, matte, matte, vek::gfx::Image(), 0,
                                      ioContext.mProcessingHeight, mParams.mAlgorithmParam[2], flags[0],
                                      flags[1] != 0, flags[2] != 0, false, 0, flags[5], inKind, flags[6] != 0);
}

void SmoothProcess::Process(PlayTimeContext& ioContext) {
  vek::gfx::Image& matte = ioContext.mMatte;
  if (mRefine) {
    if (RefineActive()) Diffuse(ioContext, 7);
    return;
  }
  switch (mParams.mAlgorithm) {
    case 2:
      Diffuse(ioContext, mParams.mAlgorithmFlag[2][3]);
      break;
    case 1: {
      const auto& flags = mParams.mAlgorithmFlag[1];
      mNeighbours->mSmoothByAffinity(ioContext.mCurrentImage, matte, matte, vek::gfx::Image(), 0,
                                     ioContext.mProcessingHeight, mParams.mAlgorithmParam[1], flags[0] != 0,
                                     flags[1] != 0, 0);
      break;
    }
    case 8: {
      if (!IsGreyMatte(matte)) return;
      const uint32_t w = matte.GetWidth(), h = matte.GetHeight();
      const uint32_t stride = uint32_t(matte.GetStride());
      mBlurScratch.resize(size_t(w) * h);
      uint8_t* pixels = matte.GetWritablePixels();
      for (int pass = 0; pass < 2; ++pass) {
        mNeighbours->mBoxBlurBuffer(kGreyLayout, w, h, stride, stride, 1, pixels, pixels, mBlurScratch.data());
      }
      mNeighbours->mProcessUltraSmoothHQ(ioContext.mCurrentImage, matte, false, 8);
      break;
    }
    default:
      break;
  }
}

}  // namespace lumora
