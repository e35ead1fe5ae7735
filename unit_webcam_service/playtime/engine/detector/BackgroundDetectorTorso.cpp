// The background detector's torso pass (where the person is, by the chosen method) and foreground
// cut (the torso turned into the matte: adjustment, depth override, scene motion and the chosen
// refinement).
#include "unit_webcam_service/playtime/engine/detector/BackgroundDetector.h"

#include "unit_webcam_service/playtime/core/BlurHelpers.h"
#include "unit_webcam_service/playtime/core/Maximiser.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/depth/cleanup/TriMapInterpolator.h"
#include "unit_webcam_service/playtime/core/BgDebugView.h"
#include "unit_webcam_service/playtime/engine/detector/WorkingMattes.h"
#include "unit_webcam_service/playtime/matte/cues/SceneMotionDetector.h"
#include "unit_webcam_service/playtime/core/SegmentGraph.h"
#include "unit_webcam_service/playtime/torso/cues/ForegroundEdgeDetector.h"
#include "unit_webcam_service/playtime/torso/models/Torso.h"
#include "unit_webcam_service/playtime/torso/models/TorsoAdjust.h"
#include "unit_webcam_service/playtime/torso/models/TorsoBanded.h"

#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"

#include <algorithm>

namespace lumora {

using vek::gfx::Image;
using vek::gfx::ImageView;
using vek::gfx::vekA;
using vek::gfx::vekBGR;

namespace {

// The sure person grows into the uncertain band from one side, the sure background from the
// other; the two reaches decide each uncertain pixel: mode 1 the person's reach, 2 the
// background's turned round, 3 their difference about 128.
struct MaximiserMix {
  int innerOffset, innerDiagonal, outerOffset, outerDiagonal, edgeGain, mode;
};

void MixByMaximiser(vek::gfx::Maximiser& ioMaximiser, const MaximiserMix& inMix, const Image& inColour,
                    Image& ioResult) {
  Image inner = vek::gfx::DetachedCopy(ioResult);
  Image outer = vek::gfx::DetachedCopy(ioResult);
  const ImageView<vekBGR> colour(inColour);
  ioMaximiser.SetParameters(inMix.innerOffset, inMix.innerDiagonal, inMix.edgeGain, 256);
  ioMaximiser.Process(colour, ImageView<vekA>::Writable(inner), 255.0, 0.0);
  ioMaximiser.SetParameters(inMix.outerOffset, inMix.outerDiagonal, inMix.edgeGain, 256);
  ioMaximiser.Process(colour, ImageView<vekA>::Writable(outer), -255.0, 255.0);
  const int w = int(ioResult.GetWidth());
  for (int y = 0; y < int(ioResult.GetHeight()); ++y) {
    const uint8_t* i = inner.GetRow(y);
    const uint8_t* o = outer.GetRow(y);
    uint8_t* r = ioResult.GetWritableRow(y);
    switch (inMix.mode) {
      case 1: std::copy(i, i + w, r); break;
      case 2:
        for (int x = 0; x < w; ++x) r[x] = uint8_t(255 - o[x]);
        break;
      default:
        for (int x = 0; x < w; ++x) r[x] = uint8_t(std::clamp(int(i[x]) - int(o[x]) + 128, 0, 255));
        break;
    }
  }
}

}  // namespace

Image BackgroundDetector::RunTorsoPass(PlayTimeContext& ioContext, const vek::Rect& inFace, double inRoll,
                                       const Image& inTrimap, Image& ioDebug, const Image& inGroundTruth) {
  (void)inGroundTruth;  // the banded model fits from the frame alone
  const Image& current = ioContext.mCurrentImage;
  const bool faceValid = !inFace.IsEmpty();
  Image torso;
  switch (mRefinementMode) {
    case 2: {
      // Without a face nothing writes the torso: it stays cleared.
      vek::gfx::FillKeptMatte(mTorsoPicture, mWidth, mHeight, 0);
      mModelFound = faceValid;
      ApplyTorsoAdjustment(GetSmoothImage(ioContext), mTorsoPicture, inFace, Image(), inTrimap, ioDebug);
      return mTorsoPicture;
    }
    case 4: {
      if (!mTorsoBanded) mTorsoBanded = vek::gfx::CreateTorsoBanded();
      vek::gfx::FillKeptMatte(mTorsoPicture, mWidth, mHeight, 0);
      if (mTorsoBanded) mTorsoBanded->Fit(current, inFace, mTorsoPicture);
      mModelFound = faceValid;
      mLatched = true;
      return mTorsoPicture;
    }
    case 5: {
      // The matte the earlier stages left is the torso.
      const Image& incoming = ioContext.mMatte;
      mModelFound = faceValid;
      if (incoming.IsValid() && int(incoming.GetWidth()) == mWidth && int(incoming.GetHeight()) == mHeight &&
          incoming.GetFormat() == vek::gfx::PixelFormat_UInt8) {
        torso = vek::gfx::DetachedCopy(incoming);
        mTorsoFound = vek::gfx::AnyNonZero(torso);
      } else {
        mTorsoFound = false;
      }
      return torso;
    }
    default:
      break;
  }

  // Depth steers the model only as far as depth and torso have been seen to agree.
  double weight = 0.0;
  if (mDepthAgreement >= 0.0f) {
    const double g = std::clamp((double(mDepthAgreement) - 0.4) * 2.0, 0.0, 1.0);
    weight = mParams.mCustom["depthBasedFGWeight"].AsInt(66) * 0.01 * g;
  }
  mTorso->SetDepthForeground(inTrimap, weight);
  mTorso->SetLineMode((ioContext.mMode & 3) == 3);
  mTorso->SetSegmentation(mTorsoSegment ? mSegmentGraph.get() : nullptr);
  mTorso->SetVideoMode(ioContext.mVideoMode);

  vek::gfx::TorsoFace face;
  face.mCentreX = inFace.x0 + (inFace.x1 - inFace.x0) / 2;
  face.mCentreY = inFace.y0 + (inFace.y1 - inFace.y0) / 2;
  face.mWidth = inFace.x1 - inFace.x0;
  face.mHeight = inFace.y1 - inFace.y0;
  face.mRoll = inRoll;
  face.mHasEarPoints = false;
  face.mX0 = inFace.x0;
  face.mY0 = inFace.y0;
  face.mX1 = inFace.x1;
  face.mY1 = inFace.y1;
  if (ioContext.mFullRGB.IsValid() && ioContext.mFullRGB.GetWidth() > current.GetWidth())
    face.mFullFrame = &ioContext.mFullRGB;
  mModelFound = mTorso->Update(ImageView<vekBGR>(current), face);

  switch (mBaseView) {
    case 1: mTorso->GetTrimap(torso); break;
    case 2: mTorso->GetShapeMask(torso); break;
    case 3: {
      Image mask;
      mTorso->GetTorsoMask(mask);
      torso = vek::gfx::BlurImage(mask, mWidth / 30, nullptr);
      break;
    }
    case 4: mTorso->GetTrimap4(torso); break;
    case 5: mTorso->GetProbabilityImage(torso, false); break;
    case 6: mTorso->GetProbabilityImage(torso, true); break;
    case 7: mTorso->GetRefinedTrimap(torso, 0); break;
    default: mTorso->GetTorsoMask(torso); break;
  }
  return torso;
}

void BackgroundDetector::ApplyTorsoAdjustment(const Image& inColour, Image& ioOutput, const vek::Rect& inFace,
                                              const Image& inTorso, const Image& inTrimap, Image& ioDebug) {
  vek::ProfileScope scope("ApplyTorsoAdjustment");
  Image& edges = mEdges;
  vek::gfx::FillKeptMatte(edges, mWidth, mHeight, 0);
  if (mRefinementMode == 3 && mSegmentGraph) {
    mSegmentGraph->DrawEdgeImage(ImageView<vekA>::Writable(edges), "filter");
  } else {
    if (!mEdgeDetector) mEdgeDetector = vek::gfx::CreateForegroundEdgeDetector();
    if (mEdgeDetector) mEdgeDetector->Detect(inColour, edges, mSceneMotionLevel);
  }
  if (mDebugView == vek::gfx::BgDebug_ForegroundEdges) ioDebug = vek::gfx::DetachedCopy(edges);
  if (!mModelFound) return;

  if (!mTorsoAdjust) mTorsoAdjust = vek::gfx::CreateTorsoAdjustModel();
  if (!mTorsoAdjust) return;
  mTorsoAdjust->SetPositionWeight(mAdjustPositionWeight * 10);
  mTorsoAdjust->SetScanBottomUp(mBottomUp);
  mTorsoAdjust->SetOuterEdge(mAdjustOuterEdge);
  mTorsoAdjust->SetInnerZone(mAdjustInnerZone);
  mTorsoAdjust->SetGuide(inTrimap);
  // The adjustment writes into an output of the working size.
  if (!(ioOutput.IsValid() && int(ioOutput.GetWidth()) == mWidth && int(ioOutput.GetHeight()) == mHeight &&
        ioOutput.GetFormat() == vek::gfx::PixelFormat_UInt8))
    ioOutput = vek::gfx::MakeFilledMatte(mWidth, mHeight, 0);
  if (!inFace.IsEmpty()) {
    mTorsoAdjust->Adjust(inColour, true, inFace, edges, inTorso, ioOutput);
  } else if (mRefinementMode != 2) {
    vek::Rect torsoRect;
    mTorso->GetTorsoRect(torsoRect);
    mTorsoAdjust->Adjust(inColour, false, torsoRect, edges, inTorso, ioOutput);
  }
  if (mDebugView == vek::gfx::BgDebug_AdjustedTorsoScore) mTorsoAdjust->DrawDebugView(ioDebug);
}

void BackgroundDetector::FindTorso(PlayTimeContext& ioContext, const Image& inTorso, const Image& inTrimap,
                                   const vek::Rect& inFace, Image& ioResult, Image& ioDebug) {
  const Image& current = ioContext.mCurrentImage;
  if (mDebugView == vek::gfx::BgDebug_RawTorso) ioDebug = inTorso;
  if (mRefinementMode == 1 || mRefinementMode == 3)
    ApplyTorsoAdjustment(GetSmoothImage(ioContext), ioResult, inFace, inTorso, inTrimap, ioDebug);
  else
    ioResult = vek::gfx::DetachedCopy(inTorso);
  if (!(ioResult.IsValid() && int(ioResult.GetWidth()) == mWidth && int(ioResult.GetHeight()) == mHeight &&
        ioResult.GetFormat() == vek::gfx::PixelFormat_UInt8))
    return;

  if (mDebugView == vek::gfx::BgDebug_AdjustedTorso) {
    // The person in their own colours over magenta.
    Image view(uint32_t(mWidth), uint32_t(mHeight), vek::gfx::PixelFormat_RGB);
    for (int y = 0; y < mHeight && view.IsValid(); ++y) {
      const uint8_t* c = current.GetRow(y);
      const uint8_t* m = ioResult.GetRow(y);
      uint8_t* out = view.GetWritableRow(y);
      for (int x = 0; x < mWidth; ++x) {
        const int a = m[x];
        out[3 * x] = uint8_t(((int(c[3 * x]) - 255) * a + 65025) >> 8);
        out[3 * x + 1] = uint8_t((int(c[3 * x + 1]) * a) >> 8);
        out[3 * x + 2] = uint8_t(((int(c[3 * x + 2]) - 255) * a + 65025) >> 8);
      }
    }
    ioDebug = view;
  }

  if (mDepthLevel >= 2 && inTrimap.IsValid() && inTrimap.GetWidth() == ioResult.GetWidth() &&
      inTrimap.GetHeight() == ioResult.GetHeight() && inTrimap.GetBytesPerPixel() == 1) {
    for (int y = 0; y < mHeight; ++y) {
      const uint8_t* t = inTrimap.GetRow(y);
      uint8_t* r = ioResult.GetWritableRow(y);
      for (int x = 0; x < mWidth; ++x)
        if (t[x] == 255) r[x] = 255;
    }
  }

  if (mDetectSceneMotion)
    mSceneMotion->Detect(ImageView<vekBGR>(GetSmoothImage(ioContext)), ImageView<vekA>(ioResult), mSceneMotionLevel);

  switch (mFilterMode) {
    case 5:
    case 6:
    case 7:
    case 8: {
      vek::ProfileScope scope("SuperFilter");
      if (!mSegmentGraph) break;
      static constexpr int kModes[] = {1, 2, 3, 0};
      mSegmentGraph->FilterBySegments(ioResult, mFilterMode == 7 ? "segmentCut" : "filter", kModes[mFilterMode - 5],
                                      mSuperPasses);
      break;
    }
    case 4: {
      vek::ProfileScope scope("Interpolation");
      mTriMapInterpolator->Interpolate(ImageView<vekBGR>(GetSmoothImage(ioContext)),
                                       ImageView<vekA>::Writable(ioResult));
      break;
    }
    case 1:
    case 2:
    case 3: {
      vek::ProfileScope scope("Mixer");
      const Image& colour = mMaximiserSource == 0   ? current
                            : mMaximiserSource == 1 ? GetSmoothImage(ioContext)
                                                    : GetVerySmoothImage(ioContext);
      MixByMaximiser(*mMaximiser, {mInnerOffset, mInnerDiagonal, mOuterOffset, mOuterDiagonal, mEdgeGain, mFilterMode},
                     colour, ioResult);
      break;
    }
    default:
      break;
  }
}

}  // namespace lumora
