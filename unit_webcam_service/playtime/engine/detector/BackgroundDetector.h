// The motion stage of mode 17: separates the person from the background on every processed frame.
// It fits a torso model to the face, turns the torso into a matte, refines the matte with colour,
// segment, motion, skin and depth cues, and keeps background statistics that answer where the
// torso does not. The matte it leaves in the context's result image feeds the later stages; a depth
// picture, when one arrives in side image 0, becomes the depth trimap in side image 2.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/core/DRgbXyWeighter.h"
#include "unit_webcam_service/playtime/core/PlayTimeParams.h"
#include "unit_webcam_service/playtime/core/PlayTimeProcess.h"
#include "vek/Rect.h"

#include <cstdint>
#include <memory>

namespace vek::gfx {
class BackgroundInfo;
class BackgroundModel;
class BackgroundMotion;
class DepthCameraFilter;
class DynamicDepthCutoff;
class ForegroundEdgeDetector;
class HistoOcclusion;
class HistoTracker;
class MaskedGlobalHistogram;
class Maximiser;
class MotionMemory;
class SceneMotionDetector;
class SegmentGraph;
class SegmentMotion;
class SkinDetector;
class Torso;
class TorsoAdjust;
class TorsoBanded;
class TriMapInterpolator;
}  // namespace vek::gfx

namespace lumora {

class BackgroundDetector : public PlayTimeProcess {
public:
  // Codes of "useDepth": how far the depth picture reaches.
  enum DepthLevel : int32_t { kDepthOff = 0, kDepthProcess = 1, kDepthTorso = 2, kDepthTorsoOutput = 3,
                              kDepthFinish = 4 };

  // Copies the parameters, makes the members and reads the settings. IsComplete tells whether every
  // member could be made; CreateBackgroundDetector hands out only complete stages.
  BackgroundDetector(const PlayTimeParams& inParams, int inWidth, int inHeight);
  ~BackgroundDetector() override;
  BackgroundDetector(const BackgroundDetector&) = delete;
  BackgroundDetector& operator=(const BackgroundDetector&) = delete;

  bool IsComplete() const { return mComplete; }

  int GetInputType(int inPixelType) override;
  // The same size and motion mode keep the stage and everything it learned (the settings are read
  // again); anything else replaces it through the motion factory.
  PlayTimeProcess* Reconfigure(const PlayTimeParams& inParams, int inWidth, int inHeight) override;
  void Process(PlayTimeContext& ioContext) override;
  bool NeedsHistory(int inIndex) override;
  bool Wants(int inFeature) override;
  bool GetPreferredSize(int* outWidth, int* outHeight, PlayTimeContext& ioContext) override;

  // Reads every setting of the parameters' "Custom" map and makes or drops the members they
  // switch; false when a member could not be made.
  bool ReadSettings();

  // The depth trimap of a depth picture: 255 nearer than the cut-off, 128 in a band around that
  // region and around the head, 0 elsewhere.
  void RunDepthPass(PlayTimeContext& ioContext, const vek::Rect& inFace, const vek::gfx::Image& inDepth,
                    vek::gfx::Image& outTrimap, vek::gfx::Image& ioDebug);
  // The share of the torso's sure pixels (above 128) the trimap calls near too; folds it into the
  // running agreement. A torso with no sure pixel measures nothing: 0, agreement unchanged.
  float MeasureDepthAgreement(const vek::gfx::Image& inTrimap, const vek::gfx::Image& inTorso);
  // Near pixels of the trimap become person in the matte; at the highest depth level a good frame
  // agreement also lets the far pixels clear it.
  void FinishWithDepth(vek::gfx::Image& ioTrimap, float inAgreement, const vek::Rect& inFace,
                       vek::gfx::Image& ioResult);
  // max(1, k x height / 180) and, for the band widths, the same of a > 0.
  int32_t ScaledSteps(int32_t inSteps) const;
  int32_t DepthBandSteps(int32_t inSteps) const;

protected:
  // Each makes its member when wanted and absent and drops it when not wanted; false when it could
  // not be made.
  bool EnableBackgroundMotion(bool inWanted);
  bool EnableMotionMemory(bool inWanted);
  bool EnableOcclusion(bool inWanted);
  bool EnableSegmentMotion(bool inWanted);

  // The steps of one frame.
  void TrackLoss(PlayTimeContext& ioContext, bool inFacePresent);
  void FillMatte(PlayTimeContext& ioContext, uint8_t inValue, bool inLoss);
  // ioResult at the working size with every pixel at the value.
  void FillResult(PlayTimeContext& ioContext, vek::gfx::Image& ioResult, uint8_t inValue);
  const vek::gfx::Image& GetSmoothImage(PlayTimeContext& ioContext);
  const vek::gfx::Image& GetVerySmoothImage(PlayTimeContext& ioContext);
  bool RunOcclusion(PlayTimeContext& ioContext, vek::gfx::Image& outBackgroundPixels);
  void TrackGain(PlayTimeContext& ioContext);
  void UpdateBlurTorso(PlayTimeContext& ioContext, vek::gfx::Image& ioResult);
  void FilterHisto(PlayTimeContext& ioContext, bool inLearn);
  void ApplyMasks(PlayTimeContext& ioContext, bool& outMasked);
  void MaskMotion(PlayTimeContext& ioContext);
  void MaskSkin(PlayTimeContext& ioContext);
  void RunPalettizedModel(PlayTimeContext& ioContext);
  void UpdateBackgroundPixels(PlayTimeContext& ioContext, bool inWasLatched, const vek::Rect& inFace,
                              const vek::gfx::Image& inGuide);
  void SuperSmooth(PlayTimeContext& ioContext);
  void DrawTorsoRect(PlayTimeContext& ioContext);
  void DrawTorsoLines(PlayTimeContext& ioContext);
  void DrawSegmentMotionLines(PlayTimeContext& ioContext);
  // The torso pass and the foreground cut.
  vek::gfx::Image RunTorsoPass(PlayTimeContext& ioContext, const vek::Rect& inFace, double inRoll,
                               const vek::gfx::Image& inTrimap, vek::gfx::Image& ioDebug,
                               const vek::gfx::Image& inGroundTruth);
  void FindTorso(PlayTimeContext& ioContext, const vek::gfx::Image& inTorso, const vek::gfx::Image& inTrimap,
                 const vek::Rect& inFace, vek::gfx::Image& ioResult, vek::gfx::Image& ioDebug);
  void ApplyTorsoAdjustment(const vek::gfx::Image& inColour, vek::gfx::Image& ioOutput, const vek::Rect& inFace,
                            const vek::gfx::Image& inTorso, const vek::gfx::Image& inTrimap,
                            vek::gfx::Image& ioDebug);

  PlayTimeParams mParams;
  int32_t mWidth;
  int32_t mHeight;
  bool mLatched = false;
  int32_t mLostFrames = 0;
  std::unique_ptr<vek::gfx::HistoTracker> mGainTracker;
  std::unique_ptr<vek::gfx::MaskedGlobalHistogram> mColourHistogram;
  std::unique_ptr<vek::gfx::Maximiser> mMaximiser;
  std::unique_ptr<vek::gfx::HistoOcclusion> mOcclusion;
  std::unique_ptr<vek::gfx::BackgroundInfo> mBackgroundInfo;
  std::unique_ptr<vek::gfx::BackgroundMotion> mBackgroundMotion;
  std::unique_ptr<vek::gfx::MotionMemory> mMotionMemory;
  std::unique_ptr<vek::gfx::SegmentGraph> mSegmentGraph;
  std::unique_ptr<vek::gfx::SegmentMotion> mSegmentMotion;
  int32_t mHistoCode = -1;
  int32_t mModelKind = 0;
  std::unique_ptr<vek::gfx::Torso> mTorso;
  vek::gfx::Image mLastTorso;
  vek::gfx::Image mBlurredTorso;
  int32_t mInnerOffset = 0;
  int32_t mInnerDiagonal = 0;
  int32_t mOuterOffset = 0;
  int32_t mOuterDiagonal = 0;
  int32_t mEdgeGain = 0;
  int32_t mDebugView = 0;
  bool mModelFound = false;
  bool mTorsoFound = false;
  int32_t mBaseView = 0;
  int32_t mRefinementMode = 0;
  int32_t mFilterMode = 0;
  int32_t mMaximiserSource = 1;
  int32_t mMotionMode = 0;
  int32_t mSuperSmoothMode = 0;
  int32_t mSegmentTarget = 1000;
  int32_t mGainMode = 1;
  int32_t mSuperPasses = 20;
  int32_t mAdjustPositionWeight = 0;
  bool mBottomUp = false;
  double mAdjustOuterEdge = 1.0;
  double mAdjustInnerZone = 1.0;
  bool mUseHistogram = false;
  bool mMaskSkin = false;
  bool mMaskMotion = false;
  int32_t mBackgroundMode = 0;
  bool mSmoothCells = false;
  std::unique_ptr<vek::gfx::ForegroundEdgeDetector> mEdgeDetector;
  bool mDetectSceneMotion = false;
  bool mLossDetection = false;
  std::unique_ptr<vek::gfx::SceneMotionDetector> mSceneMotion;
  float mSceneMotionLevel = 0.0f;
  std::unique_ptr<vek::gfx::TorsoAdjust> mTorsoAdjust;
  std::unique_ptr<vek::gfx::TorsoBanded> mTorsoBanded;
  std::unique_ptr<vek::gfx::BackgroundModel> mBackgroundModel;
  vek::gfx::DRgbXyWeighter mFilterWeighter;
  vek::gfx::DRgbXyWeighter mCutWeighter;
  int32_t mBlurFrames = 0;
  int32_t mBlurRadius = 0;
  std::unique_ptr<vek::gfx::SkinDetector> mSkinDetector;
  // The smoothed frames hold for one call; their pixels are kept for the next. The gain tracker
  // keeps the last smoothed frame, so a second picture takes turns with it.
  vek::gfx::Image mSmoothImage;
  vek::gfx::Image mSpareSmoothImage;
  vek::gfx::Image mVerySmoothImage;
  bool mSmoothReady = false;
  bool mVerySmoothReady = false;
  // Working pictures of the torso pass, kept so that a frame writes them in place.
  vek::gfx::Image mTorsoPicture;
  vek::gfx::Image mEdges;
  vek::gfx::Image mDepthResized;
  vek::gfx::Image mMotionMemoryImage;
  vek::gfx::Image mGainPrevious;
  vek::gfx::Image mPreviousVerySmooth;
  std::unique_ptr<vek::gfx::TriMapInterpolator> mTriMapInterpolator;
  std::unique_ptr<vek::gfx::DepthCameraFilter> mDepthFilter;
  int32_t mStartupMode = 0;
  int32_t mDepthLevel = kDepthTorsoOutput;
  bool mDynamicCutoff = true;
  std::unique_ptr<vek::gfx::DynamicDepthCutoff> mDepthCutoff;
  uint8_t mCutoffValue = 140;
  bool mTorsoSegment = false;
  float mDepthAgreement = -1.0f;

private:
  bool mComplete = false;
};

// A new stage, or null when it or one of its members cannot be made.
BackgroundDetector* CreateBackgroundDetector(const PlayTimeParams& inParams, int inWidth, int inHeight);

}  // namespace lumora
