#include "unit_webcam_service/output/EngineDriver.h"

#include "unit_webcam_service/gfx/source/ImageFitting.h"
#include "unit_webcam_service/output/BlurComposite.h"
#include "unit_webcam_service/playtime/core/TensorLibraryNetwork.h"
#include "unit_webcam_service/playtime/engine/templates/TemplateModes.h"
#include "unit_webcam_service/playtime/engine/templates/TorsoCnn.h"

#include <algorithm>

namespace lumora {

using vek::gfx::Image;
using vek::gfx::ImageDescriptor;

EngineDriver::EngineDriver(std::function<PlayTime*()> inCreateEngine) : mCreateEngine(std::move(inCreateEngine)) {
  if (!mCreateEngine) mCreateEngine = [] { return CreatePlayTime(); };
}

bool EngineDriver::Create(const ImageDescriptor& inInput) {
  mEngine.reset(mCreateEngine());
  if (!mEngine) return false;
  mEngine->SetInputFormat(inInput, true);
  return true;
}

void EngineDriver::Destroy() { mEngine.reset(); }

void EngineDriver::SetParams(const PlayTimeParams& inPreset, const Options& inOptions) {
  if (!mEngine) return;
  mParams = inPreset;
  if (mParams.mCustom.GetType() != vek::Variant::kStringMap) mParams.mCustom = vek::Variant(vek::Variant::kStringMap);
  if (!inOptions.mUseDepth) mParams.mCustom["useDepth"] = "Off";
  mParams.mCustom["hardAlphaCutoff"] = inOptions.mHardAlphaCutoff;
  mParams.mCustom["smoothSmartAlpha"] = inOptions.mEdgeSmoothing;
  mParams.mCustom["recolouring"] = inOptions.mSmartBlur ? vek::MBString("None") : inOptions.mRecolouring;
  mEngine->SetParams(mParams, true);
}

void EngineDriver::Run(const Image& inFrame, double inNow, bool inSmartBlur) {
  if (!mEngine) return;
  const PlayTimeFrameState& state = mEngine->SetInput(inFrame);
  if (const Image* matte = mEngine->GetResultGrey()) mMatte = *matte;
  if (state.mFaceTracked > 0) {
    mFaceSeen = true;
    mNoConfirmedFaceSince = mNoFaceSince = mQuickFadeSince = 0.0;
  } else {
    if (mNoConfirmedFaceSince <= 0.0) mNoConfirmedFaceSince = inNow;
    if (state.mFaceValid <= 0) {
      if (mNoFaceSince <= 0.0) mNoFaceSince = inNow;
      mNoFaceSince = std::max(mNoFaceSince, mNoConfirmedFaceSince + kFaceLagMs);
      if (state.mPersonValid) {
        mQuickFadeSince = 0.0;
      } else if (mQuickFadeSince <= 0.0) {
        mQuickFadeSince = inNow;
      }
    } else {
      mNoFaceSince = mQuickFadeSince = 0.0;
    }
  }
  if (mNoFaceSince > 0.0 || mQuickFadeSince > 0.0) {
    UpdateFade(inNow, inSmartBlur);
  } else {
    mFade = 0.0;
  }
}

void EngineDriver::UpdateFade(double inNow, bool inSmartBlur) {
  double t = 0.0;
  if (mQuickFadeSince > 0.0) {
    t = inNow - mQuickFadeSince;
  } else if (mNoFaceSince > 0.0) {
    t = inNow - (mNoFaceSince + (inSmartBlur ? 0.0 : kSlowFadeWaitMs));
  }
  t = std::max(t, 0.0);
  double fade = std::clamp((t - kFadeDelayMs) / kFadeRampMs, 0.0, 1.0);
  if (mFaceSeen) fade = -fade;
  if (inSmartBlur && fade > 0.0) fade = 0.0;
  mFade = fade;
}

void EngineDriver::FitMatte(Image& ioMatte, const ImageDescriptor& inTarget, const ImageDescriptor& inInput,
                            bool inComposite) const {
  const double aspect = inInput.mHeight ? double(inInput.mWidth) / double(inInput.mHeight) * inInput.mPixelAspect : 0.0;
  vek::gfx::ResizeImageToFit(ioMatte, inTarget, false, true, !inComposite, aspect);
}

bool EngineDriver::ComposeBlur(const Image& inFrame, int32_t inRadius, Image& ioOutput, Image& outMatte) const {
  // The compose resizes and feathers its matte in place: it gets a copy, made in outMatte's own
  // pixels when they have the matte's layout and no other image holds them.
  if (outMatte.HoldsStorageAlone() && mMatte.GetPixels() && outMatte.GetDescriptor() == mMatte.GetDescriptor()) {
    if (!mMatte.CopyRegion(outMatte, 0, 0, 0, 1)) outMatte = mMatte;
  } else {
    outMatte = mMatte;
  }
  return vek::gfx::ComposeForeground(inFrame, outMatte, inRadius, HardEdge() ? 0 : 1, vek::gfx::BlurMode_MatteWeighted,
                                     ioOutput, mFade, nullptr);
}

std::string EngineDriver::NetworkFailure(const PlayTimeParams& inParams) { return TorsoCnn::NetworkFailure(inParams); }

bool EngineDriver::ChoosesPersonNetwork(const PlayTimeParams& inParams) {
  return TemplateModeFromParams(inParams) == TemplateMode_TorsoCnn;
}

uint64_t EngineDriver::PersonNetworkAnswers() { return vek::gfx::TensorLibraryNetwork::GetAnsweredRunCount(); }

}  // namespace lumora
