#include "unit_webcam_service/playtime/torso/TorsoProcess.h"

#include "unit_webcam_service/playtime/core/BlurHelpers.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/core/BgDebugView.h"
#include "unit_webcam_service/playtime/torso/models/Torso2Model.h"
#include "unit_webcam_service/playtime/torso/models/TorsoSettings.h"
#include "unit_webcam_service/playtime/torso/TorsoStages.h"

#include "vek/PixelFormat.h"

#include <new>
#include <string>
#include <vector>

namespace vek::gfx {

namespace {

int HistoCode(const std::string& inText) {
  if (inText == "RGB") return 0;
  if (inText == "RGB texture") return 2;
  if (inText == "RGB gradient") return 3;
  if (inText == "RGB texture rect") return 4;
  if (inText == "HSL") return 5;
  return -1;
}

int BaseViewCode(const std::string& inText) {
  static const char* const kNames[] = {"trimap", "torsoProb", "torsoBlur", "nmap", "torsoBits", "torsoTemplate",
                                       "torsoTriHistoMap"};
  for (int i = 0; i < 7; ++i)
    if (inText == kNames[i]) return i + 1;
  return 0;
}

}  // namespace

TorsoProcess::TorsoProcess(const lumora::PlayTimeParams& inParams, int inWidth, int inHeight)
    : mWidth(inWidth), mHeight(inHeight), mParams(inParams) {
  ReadSettings();
}

TorsoProcess::~TorsoProcess() = default;

int TorsoProcess::GetInputType(int) { return PixelFormat_RGB; }

void TorsoProcess::ReadSettings() {
  const Variant& custom = mParams.mCustom;
  const std::string lines = TorsoSettingText(custom, "torsoLines", "off");
  mLineMode = lines == "current" ? 1 : lines == "all" ? 2 : 0;
  const std::string process = TorsoSettingText(custom, "torsoProcess", "Off");
  if (process == "Off") {
    mModel.reset();
    mModelKind = -1;
  } else {
    const int kind = process.compare(0, 5, "Relax") == 0 ? 1 : process == "Pointy" ? 2 : 0;
    const int histoCode = HistoCode(TorsoSettingText(custom, "histoType", "Normal"));
    if (histoCode != mHistoCode || kind != mModelKind || !mModel) {
      mModel.reset();
      mHistoCode = histoCode;
      mModelKind = kind;
      if (histoCode == -1) mModel.reset(CreateTorso(kind));
      else mModel.reset(CreateTorso2Model(histoCode));
    }
    if (mModel) mModel->Configure(custom);
    mDebugView = ParseBgDebug(TorsoSettingText(custom, "bgDebug", "off"));
  }
  mBaseView = BaseViewCode(TorsoSettingText(custom, "torsoBase", "trimap"));
}

lumora::PlayTimeProcess* TorsoProcess::Reconfigure(const lumora::PlayTimeParams& inParams, int inWidth, int inHeight) {
  if (inWidth == mWidth && inHeight == mHeight) {
    mParams = inParams;
    ReadSettings();
    return this;
  }
  delete this;
  return lumora::CreateTorsoProcess(inParams, inWidth, inHeight);
}

void TorsoProcess::MakeOutput(lumora::PlayTimeContext& ioContext, Image& outImage) {
  switch (mBaseView) {
    case 1: mModel->GetTrimap(outImage); break;
    case 2: mModel->GetShapeMask(outImage); break;
    case 3: {
      mModel->GetTorsoMask(outImage);
      const Image blurred = BlurImage(outImage, int(ioContext.mCurrentImage.GetWidth()) / 30, nullptr);
      if (blurred.IsValid()) outImage = blurred;
      break;
    }
    case 4: mModel->GetTrimap4(outImage); break;
    case 5: mModel->GetProbabilityImage(outImage, false); break;
    case 6: mModel->GetProbabilityImage(outImage, true); break;
    case 7: mModel->GetRefinedTrimap(outImage, 0); break;
    default: mModel->GetTorsoMask(outImage); break;
  }
}

void TorsoProcess::Process(lumora::PlayTimeContext& ioContext) {
  if (!mModel) return;
  mModel->SetTemplateImage(ioContext.mMatte);
  mModel->SetLineMode(mLineMode == 2);
  mModel->SetSegmentation(mModel->UsesEdges() ? ioContext.GetSegmentGraph() : nullptr);
  mModel->SetVideoMode(ioContext.mVideoMode);

  const lumora::FaceState& state = ioContext.mFaceState.GetFace(ioContext, false);
  const lumora::PlayTimeRect& rect = state.mFace;
  const Image& current = ioContext.mCurrentImage;
  TorsoFace face;
  face.mCentreX = rect.mLeft + (rect.mRight - rect.mLeft) / 2;
  face.mCentreY = rect.mTop + (rect.mBottom - rect.mTop) / 2;
  face.mWidth = rect.mRight - rect.mLeft;
  face.mHeight = rect.mBottom - rect.mTop;
  face.mRoll = state.mAngle;
  face.mX0 = rect.mLeft;
  face.mY0 = rect.mTop;
  face.mX1 = rect.mRight;
  face.mY1 = rect.mBottom;
  const Image& full = ioContext.mFullRGB;
  face.mFullFrame = full.IsValid() && full.GetWidth() > current.GetWidth() ? &full : nullptr;

  const bool rgb = current.IsValid() && current.GetBytesPerPixel() == 3;
  // Without a face and without a fitted shape there is nothing to show: the matte stays as it was.
  if (!mModel->Update(rgb ? ImageView<vekBGR>(current) : ImageView<vekBGR>(), face)) return;

  Image output;
  MakeOutput(ioContext, output);
  ioContext.mMatte = output;

  if ((mDebugView == BgDebug_TorsoIndex || mDebugView == BgDebug_TorsoIndexRand) && rgb)
    mModel->GetCellImage(ImageView<vekBGR>(current), ioContext.mDebugImage, mDebugView == BgDebug_TorsoIndexRand);

  if (mLineMode > 0) {
    std::vector<TorsoLine> lines;
    mModel->GetLines(lines);
    // The overlay takes coordinates of the whole picture as 0..1.
    const float width = float(current.GetWidth()), height = float(current.GetHeight());
    if (ioContext.mOverlay == nullptr || width <= 0 || height <= 0) return;
    for (TorsoLine& l : lines) {
      l.mX0 /= width;
      l.mX1 /= width;
      l.mY0 /= height;
      l.mY1 /= height;
    }
    ioContext.mOverlay->DrawLines(lines);
  }
}

}  // namespace vek::gfx

namespace lumora {

PlayTimeProcess* CreateTorsoProcess(const PlayTimeParams& inParams, int inWidth, int inHeight) {
  return new (std::nothrow) vek::gfx::TorsoProcess(inParams, inWidth, inHeight);
}

}  // namespace lumora
