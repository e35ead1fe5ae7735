// The engine: seventeen stages run over one per-frame context at a processing size chosen from the
// input size and a pixel budget, with "fast" frames between full ones while the face stays still.
// The service's processing thread is its only user; it takes no locks.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/gfx/image/ImageDescriptor.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/core/PlayTimeParams.h"
#include "unit_webcam_service/playtime/core/PlayTimeProcess.h"
#include "unit_webcam_service/playtime/core/PlayTimeRect.h"
#include "unit_webcam_service/playtime/engine/PlayTime.h"
#include "unit_webcam_service/playtime/engine/PlayTimeStageTable.h"

#include <memory>
#include <string>

namespace vek::gfx {
class ConsistentMatteBooster;
class EdgePreservingSmooth;
class RecolourFringe;
}  // namespace vek::gfx

namespace lumora {

class MyPlayTime : public PlayTime {
public:
  // The stages in registration order: the order in which they are reconfigured and asked for
  // input types, history, features and preferred sizes.
  enum Stage : int {
    kTemplate = 0,
    kEnhance,
    kFader,
    kTorso,
    kTorsoFilter,
    kMotion,
    kText,
    kBlackBar,
    kNonNatural,
    kSceneChange,
    kRefinement,
    kGlobalFilter,
    kDepthFilter,
    kAccumulation,
    kDeramp,
    kRemap,
    kForegroundMotion,
    kStageCount
  };
  // The order of the first creation.
  static constexpr Stage kCreationOrder[kStageCount] = {
      kTemplate, kFader, kTorso, kTorsoFilter, kEnhance, kMotion, kText, kBlackBar, kNonNatural,
      kSceneChange, kRefinement, kGlobalFilter, kDepthFilter, kAccumulation, kDeramp, kRemap, kForegroundMotion};
  static constexpr int kInitialFastInterval = 4;

  explicit MyPlayTime(PlayTimeStageTable inStages = GetPlayTimeStageTable());
  ~MyPlayTime() override;
  MyPlayTime(const MyPlayTime&) = delete;
  MyPlayTime& operator=(const MyPlayTime&) = delete;

  bool SetParams(const PlayTimeParams& inParams, bool inRunNow) override;
  bool SetInputFormat(const vek::gfx::ImageDescriptor& inFormat, bool inVideo) override;
  const PlayTimeFrameState& SetInput(const void* inPixels) override;
  const PlayTimeFrameState& SetInput(const vek::gfx::Image& inFrame) override;
  bool Prepare(std::unique_ptr<vek::gfx::ImageSource> inSource) override;
  bool ProcessImage(const vek::gfx::Image& inImage) override;
  PlayTimeDebugView* GetProgress() override;
  bool SetMode(int inMode) override;
  bool Run() override;
  const vek::gfx::Image* GetRecolouredImage() override;
  PlayTimeContext* GetContext() override;
  const vek::gfx::Image* GetResultGrey() override;
  int GetWidth() override;
  int GetHeight() override;
  void Reset() override;
  bool AnyStageWants(int inFeature) override;
  void SetSlotImage(const vek::gfx::Image& inImage, int inIndex) override;
  vek::gfx::Image* GetSlotImage(int inIndex) override;
  bool GetFaceRect(PlayTimeRect* outRect) override;
  void SetOption(int inValue) override;
  bool HasForeground() override;
  bool IsFaceValid() override;
  bool GetFlag() override;

  bool ProcessFrame(const vek::gfx::Image& inProcessing, const vek::gfx::Image& inFull);
  bool ChooseProcessingSize(int inWidth, int inHeight, bool inKeep);
  void UpdateFastFrames();
  void MergeDepthMask();
  void DrawSmallResult();
  void DrawGroundTruthErrors();

  PlayTimeProcess* GetStage(Stage inStage) const { return mStages[inStage].get(); }
  int GetSubsampleFactor() const { return mSubsample; }
  int GetFastInterval() const { return mFastInterval; }
  const PlayTimeParams& GetParams() const { return mParams; }
  bool IsReady() const { return mReady; }
  const PlayTimeFrameState& GetFrameState() const { return mFrameState; }

private:
  void CreateStages();
  void DestroyStages();
  PlayTimeProcess* MakeStage(Stage inStage);
  // The pixel type the stage chain asks for, starting from inPixelType.
  int GetChainType(int inPixelType);
  // The frame through the nearest or weighted path into the processing image.
  vek::gfx::Image MakeProcessingImage(const vek::gfx::Image& inFull);
  const PlayTimeFrameState& ProcessInput(const vek::gfx::Image& inFull);
  // Runs the stage when it exists.
  void RunStage(Stage inStage);
  // The points where a frame's run may stop early, as the "stopAt" setting names them, in the order
  // a run passes them; "Before Fade" leaves the fade table unapplied. Any other text, "End" (the
  // default) among them, runs the whole frame.
  enum class StopPoint {
    kTemplate,
    kTemplateEnhance,
    kTorso,
    kFader,
    kTorsoFilter,
    kMotionDetect,
    kGlobalFilter,
    kIslandFilter,
    kAccumulation,
    kBeforeFade,
    kNone,
  };
  static StopPoint StopPointFromText(const std::string& inText);
  // Clears the continue flag when inPoint is the stop point.
  void StopAt(StopPoint inPoint);
  bool Continuing() const { return mContext.mContinue; }
  bool Running() const { return mContext.mContinue && mContext.mRunStages; }

  PlayTimeStageTable mFactories;
  std::unique_ptr<PlayTimeProcess> mStages[kStageCount];
  std::unique_ptr<vek::gfx::RecolourFringe> mRecolouring;
  std::unique_ptr<vek::gfx::ConsistentMatteBooster> mBooster;
  std::unique_ptr<vek::gfx::EdgePreservingSmooth> mSmoother;
  StopPoint mStopPoint = StopPoint::kNone;
  bool mReady = true;
  PlayTimeParams mParams;
  PlayTimeContext mContext;
  PlayTimeFrameState mFrameState;
  vek::gfx::ImageDescriptor mInputFormat;
  int mSubsample = 1;
  bool mWeighted = false;
  int mDownsizeMethod = 0;
  int mFastInterval = kInitialFastInterval;
  float mLastMovement = 0.0f;
  float mMovementDivisor = 5.0f;
  int32_t mFaceFrame = -1;
  PlayTimeRect mFaceRect;
  vek::gfx::Image mSpareGrey;
  // The matte scaled to the input's size goes into whichever of these no other image holds (the
  // other is usually still the driver's result), so a frame allocates no full-size matte.
  vek::gfx::Image mScaledMattes[2];
  // The processing-size matte a frame starts with, when the last one was scaled to the input.
  vek::gfx::Image mWorkingMattes[2];
  // The same for the processing-size picture: it is the context's current image and, in video, the
  // next frame's reference, so a third is free.
  vek::gfx::Image mProcessingImages[3];
  vek::gfx::Image mPreviousSideImage2;
};

}  // namespace lumora
