#include "unit_webcam_service/playtime/engine/templates/FeaturesTemplate.h"

#include "unit_webcam_service/playtime/core/PlayTimeContext.h"

#include "vek/Path.h"

namespace lumora {

FeaturesTemplate::FeaturesTemplate(const PlayTimeParams& inParams, int inWidth, int inHeight)
    : BaseTemplateProcess(inParams, inWidth, inHeight) {
  vek::gfx::RegisterImageFeatures();
  vek::Path path = vek::Path::ExecutablePath();
  path.SetParts(vek::MBString("Data.dff"), vek::kPathBaseName | vek::kPathExtension);
  mLoaded = mModel.Load(path);
  if (!mLoaded) {
    mZenGen = vek::gfx::ZenGen::Load(path);
    mLoaded = mZenGen != nullptr;
  }
  mModel.SetOptions(3, 0);
}

void FeaturesTemplate::Process(PlayTimeContext& ioContext) {
  const int w = ioContext.mProcessingWidth, h = ioContext.mProcessingHeight;
  vek::gfx::Image depth;
  if (mLoaded) {
    if (mZenGen) {
      mZenGen->Process(ioContext.mCurrentImage, depth);
    } else if (mModel.WantsFullFrame()) {
      mModel.Predict(ioContext.mCurrentImage, depth);
    } else {
      mModel.Predict(ioContext.GetCurrentImage(), depth);
    }
    if (depth.IsValid()) depth.Resize(w, h, 1);
  }
  if (depth.IsValid()) {
    ioContext.mMatte = depth;
    return;
  }
  // No model, or one that wrote nothing: a matte of 0.
  ioContext.mMatte.Allocate(uint32_t(w), uint32_t(h), mParameters.mTemplatePixelType);
  if (ioContext.mMatte.IsValid()) ioContext.mMatte.Clear();
}

}  // namespace lumora
