#include "unit_webcam_service/playtime/engine/enhance/TemplateEnhance.h"

#include "unit_webcam_service/gfx/draw/ImageView.h"
#include "unit_webcam_service/playtime/core/CustomSettings.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/depth/estimation/DepthEstimators.h"
#include "unit_webcam_service/playtime/depth/occlusion/Occlusion.h"
#include "unit_webcam_service/playtime/engine/enhance/EnhanceModes.h"
#include "unit_webcam_service/playtime/engine/enhance/EnhanceProcess.h"

#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"

#include <algorithm>
#include <string>

namespace lumora {

namespace {

int BlendFromParams(const PlayTimeParams& inParams) {
  const std::string name = GetCustomText(inParams, "templateEnhanceBlend", "");
  if (name == "Max") return EnhanceBlend_Max;
  if (name == "Overwrite") return EnhanceBlend_Overwrite;
  if (name == "Average") return EnhanceBlend_Average;
  if (name == "Mask") return EnhanceBlend_Mask;
  return EnhanceBlend_Average;
}

bool ReplacedByOtherStage(int inMode) {
  return inMode == EnhanceMode_WebCamWithDepth || inMode == EnhanceMode_GazeCorrection ||
         inMode == EnhanceMode_WebCamWithPoorDepth || inMode == EnhanceMode_FaceRectTracker;
}

}  // namespace

TemplateEnhance::TemplateEnhance(const PlayTimeParams& inParams) : mParameters(inParams) { ApplySettings(); }

TemplateEnhance::~TemplateEnhance() = default;

PlayTimeProcess* TemplateEnhance::Reconfigure(const PlayTimeParams& inParams, int inWidth, int inHeight) {
  if (ReplacedByOtherStage(EnhanceModeFromParams(inParams))) {
    delete this;
    return CreateEnhanceProcess(inParams, inWidth, inHeight);
  }
  mParameters = inParams;
  ApplySettings();
  return this;
}

void TemplateEnhance::ApplySettings() {
  const int m = EnhanceModeFromParams(mParameters);
  mMode = m;
  mColourDepth = m == 1;
  mOcclusion = m == 2 || (m >= 5 && m <= 7);
  mOcclusionMethod = m == 2 ? 0 : 17;
  mBlend = m >= 5 && m <= 7 ? EnhanceBlend_Add : BlendFromParams(mParameters);
  switch (m) {
    case 3: case 4: case 5: case 6: case 8: case 9: case 11: case 12: case 13:
      mFaceHandlerDepth = true;
      break;
    default:
      mFaceHandlerDepth = false;
  }
  mFaceHandlerFlag = m == 4 || m == 6;
  mTorsoFromFace = m == EnhanceMode_WebCamTorso;
  if (mFaceHandler) {
    if (!mFaceHandlerDepth) {
      mFaceHandler.reset();
    } else {
      mFaceHandler->SetParams(mParameters);
    }
  }
  if (mTorsoFromFace) {
    if (!mTorsoModel) mTorsoModel.reset(vek::gfx::CreateTorsoFromFace());
    if (mTorsoModel) mTorsoModel->SetOptions(mParameters.mCustom);
  } else {
    mTorsoModel.reset();
  }
}

void TemplateEnhance::Blend(const vek::gfx::Image& inEstimate, vek::gfx::Image& ioMatte, int inBlend) {
  const int width = int(ioMatte.GetWidth());
  const int height = int(ioMatte.GetHeight());
  for (int y = 0; y < height; ++y) {
    const uint8_t* e = inEstimate.GetRow(y);
    uint8_t* r = ioMatte.GetWritableRow(y);
    for (int x = 0; x < width; ++x) {
      switch (inBlend) {
        case EnhanceBlend_Add:
          r[x] = uint8_t(std::clamp(r[x] + e[x] - 128, 0, 255));
          break;
        case EnhanceBlend_Max:
          r[x] = std::max(r[x], e[x]);
          break;
        case EnhanceBlend_Overwrite:
          r[x] = e[x];
          break;
        case EnhanceBlend_Average:
          r[x] = uint8_t((r[x] + e[x] + 1) >> 1);
          break;
        case EnhanceBlend_Mask:
          if (e[x] < 128) r[x] = uint8_t((e[x] * r[x]) >> 7);
          break;
        default:
          break;
      }
    }
  }
}

void TemplateEnhance::Process(PlayTimeContext& ioContext) {
  vek::ProfileScope scope("Enhance Depth");
  vek::gfx::Image& matte = ioContext.mMatte;
  const uint32_t width = matte.GetWidth();
  const uint32_t height = matte.GetHeight();
  bool estimated = false;
  if (mTorsoFromFace) {
    const FaceState& face = ioContext.mFaceState.GetFace(ioContext, false);
    const PlayTimeRect& rect = face.mSmoothedFace;
    const vek::gfx::Image& current = ioContext.mCurrentImage;
    // An empty face leaves the matte as it is.
    if (rect.IsValid() && mTorsoModel && current.GetBytesPerPixel() == 3) {
      mEnhanceImage.Allocate(width, height, vek::gfx::PixelFormat_UInt8);
      const vek::gfx::ImageView<vek::gfx::vekBGR> view(current);
      estimated = mEnhanceImage.IsValid() && mTorsoModel->Apply(view, mEnhanceImage, rect, nullptr, ioContext.mFullRGB);
    }
  } else if (mColourDepth) {
    vek::gfx::DepthFromColourY(ioContext.mCurrentImage, mEnhanceImage);
    estimated = true;
  } else if (mOcclusion) {
    vek::gfx::ProcessOcclusion(ioContext.mCurrentImage, mEnhanceImage, mOcclusionMethod);
    estimated = true;
  }
  // An estimate of another size or kind than the matte is not blended.
  if (estimated && matte.GetFormat() == vek::gfx::PixelFormat_UInt8 &&
      mEnhanceImage.GetFormat() == vek::gfx::PixelFormat_UInt8 && mEnhanceImage.GetWidth() == width &&
      mEnhanceImage.GetHeight() == height) {
    Blend(mEnhanceImage, matte, mBlend);
  }
  if (mFaceHandlerDepth) {
    if (!mFaceHandler) mFaceHandler.reset(vek::gfx::CreateFaceHandler(mParameters));
    if (mFaceHandler) mFaceHandler->GetDepthImage(ioContext, nullptr, mFaceHandlerFlag);
  }
}

}  // namespace lumora
