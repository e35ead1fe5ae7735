#include "unit_webcam_service/playtime/engine/post/TorsoFilterProcess.h"

#include "unit_webcam_service/playtime/core/BlurHelpers.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/torso/models/TorsoSettings.h"

#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"

#include <algorithm>
#include <new>
#include <string>

namespace lumora {

using vek::gfx::Image;
using vek::gfx::ImageView;
using vek::gfx::vekA;
using vek::gfx::vekBGR;

namespace {

int ModeCode(const std::string& inText) {
  static const char* const kNames[] = {"inner", "outer", "mixed", "interpolated", "superPixels", "superPixelsLBP",
                                       "segmentCut", "segs"};
  for (int i = 0; i < 8; ++i)
    if (inText == kNames[i]) return i + 1;
  return TorsoFilterProcess::kNone;
}

}  // namespace

TorsoFilterProcess::TorsoFilterProcess(const PlayTimeParams& inParams, int inWidth, int inHeight) {
  ReadSettings(inParams, inWidth, inHeight);
}

TorsoFilterProcess::~TorsoFilterProcess() = default;

void TorsoFilterProcess::ReadSettings(const PlayTimeParams& inParams, int inWidth, int inHeight) {
  if (inWidth != mWidth || inHeight != mHeight) {
    mMaximiser.reset();
    mWidth = inWidth;
    mHeight = inHeight;
  }
  const vek::Variant& custom = inParams.mCustom;
  mMode = ModeCode(vek::gfx::TorsoSettingText(custom, "trimapFilter", "none"));
  const std::string smoothing = vek::gfx::TorsoSettingText(custom, "maximizer", "smooth");
  mSmoothing = smoothing == "raw" ? 0 : smoothing == "smooth" ? 1 : 2;
  mSuperPasses = vek::gfx::TorsoSettingInt(custom, "superPasses", 20);
  const double diagonal = vek::gfx::TorsoSettingInt(custom, "diagfact", 70) * 0.01;
  mInOffset = vek::gfx::TorsoSettingInt(custom, "inoffset", 12);
  mInDiagonal = int(mInOffset * diagonal);
  mOutOffset = vek::gfx::TorsoSettingInt(custom, "outoffset", 12);
  mOutDiagonal = int(mOutOffset * diagonal);
  mEdgeGain = vek::gfx::TorsoSettingInt(custom, "edgegain", 3);
  if (mMode == kInterpolated) {
    if (!mInterpolator) mInterpolator = vek::gfx::CreateTriMapInterpolator();
  } else {
    mInterpolator.reset();
  }
}

PlayTimeProcess* TorsoFilterProcess::Reconfigure(const PlayTimeParams& inParams, int inWidth, int inHeight) {
  ReadSettings(inParams, inWidth, inHeight);
  return this;
}

void TorsoFilterProcess::Process(PlayTimeContext& ioContext) {
  if (mMode == kNone) return;
  Image& matte = ioContext.mMatte;
  if (mMode >= kSuperPixels) {
    vek::ProfileScope scope("SuperFilter");
    vek::gfx::SegmentGraph* graph = ioContext.GetSegmentGraph();
    if (graph == nullptr) return;
    static const int kGraphModes[] = {1, 2, 3, 0};
    graph->FilterBySegments(matte, mMode == kSegmentCut ? "segmentCut" : "filter", kGraphModes[mMode - kSuperPixels],
                            mSuperPasses);
    return;
  }

  const Image& current = ioContext.mCurrentImage;
  if (!current.IsValid() || current.GetBytesPerPixel() != 3 || !matte.IsValid() ||
      matte.GetFormat() != vek::gfx::PixelFormat_UInt8 || matte.GetWidth() != current.GetWidth() ||
      matte.GetHeight() != current.GetHeight())
    return;
  Image colour = current;
  if (mSmoothing >= 1) colour = vek::gfx::BlurImage(current, 1, "Smooth Image");
  if (mSmoothing == 2) colour = vek::gfx::BlurImage(colour, 3, "Very Smooth Image");
  if (!colour.IsValid()) return;

  if (mMode == kInterpolated) {
    vek::ProfileScope scope("Interpolation");
    if (mInterpolator) mInterpolator->Interpolate(ImageView<vekBGR>(colour), ImageView<vekA>::Writable(matte));
    return;
  }
  vek::ProfileScope scope("Mixer");
  Mix(colour, matte);
}

void TorsoFilterProcess::Mix(const Image& inColour, Image& ioMatte) {
  // The maximiser's grid is the stage's size: another frame size is left alone.
  if (int(ioMatte.GetWidth()) != mWidth || int(ioMatte.GetHeight()) != mHeight) return;
  Image foreground = ioMatte, background = ioMatte;
  const ImageView<vekA> f = ImageView<vekA>::Writable(foreground), e = ImageView<vekA>::Writable(background);
  if (!mMaximiser) mMaximiser = vek::gfx::CreateMaximiser(mWidth, mHeight);
  if (!mMaximiser || f.GetFirstPixel() == nullptr || e.GetFirstPixel() == nullptr) return;
  const ImageView<vekBGR> colour(inColour);
  mMaximiser->SetParameters(mInOffset, mInDiagonal, mEdgeGain, 256);
  mMaximiser->Process(colour, f, 255, 0);
  mMaximiser->SetParameters(mOutOffset, mOutDiagonal, mEdgeGain, 256);
  mMaximiser->Process(colour, e, -255, 255);

  const ImageView<vekA> out = ImageView<vekA>::Writable(ioMatte);
  if (out.GetFirstPixel() == nullptr) return;
  for (int y = 0; y < mHeight; ++y) {
    const uint8_t* fr = f.GetRow(y);
    const uint8_t* er = e.GetRow(y);
    uint8_t* row = out.GetRow(y);
    switch (mMode) {
      case kInner: std::copy(fr, fr + mWidth, row); break;
      case kOuter:
        for (int x = 0; x < mWidth; ++x) row[x] = uint8_t(255 - er[x]);
        break;
      default:
        for (int x = 0; x < mWidth; ++x) row[x] = uint8_t(std::clamp(fr[x] - er[x] + 128, 0, 255));
        break;
    }
  }
}

PlayTimeProcess* CreateTorsoFilterProcess(const PlayTimeParams& inParams, int inWidth, int inHeight) {
  return new (std::nothrow) TorsoFilterProcess(inParams, inWidth, inHeight);
}

}  // namespace lumora
