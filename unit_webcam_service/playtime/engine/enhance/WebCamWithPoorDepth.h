// The enhancement stage for a webcam without usable depth (EnhanceMode 12): it tracks the face,
// fits a torso below it, turns the outline into a tri-map corrected by the edges of moving things,
// softens its band, mixes in skin and motion evidence and teaches a cell background model with the
// result; once taught, the model cuts the person out of every frame (255 person, 0 background),
// smoothed along colour edges and steadied over time. A depth camera's depth, when one comes with
// the frame, is cleaned and kept for the next frame. "outputMode" shows an intermediate image
// instead.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/core/PlayTimeParams.h"
#include "unit_webcam_service/playtime/core/PlayTimeProcess.h"

#include <functional>
#include <memory>

namespace vek::gfx {

class BackgroundCellHandler;
class DepthCameraFilter;
class EdgePreservingSmooth;
class FaceRectTracker;
class ForegroundEdgeDetector;
class SkinDetector;
class Torso;
class TorsoAdjust;
class TriMapInterpolator;

// Where the stage gets its nine collaborators; the real factories unless a caller swaps one.
struct WebCamWithPoorDepthFactories {
  std::function<std::unique_ptr<DepthCameraFilter>()> mDepthFilter;
  std::function<std::unique_ptr<FaceRectTracker>(const lumora::PlayTimeParams&)> mFaceTracker;
  std::function<std::unique_ptr<EdgePreservingSmooth>()> mSmoother;
  std::function<std::unique_ptr<SkinDetector>()> mSkinDetector;
  std::function<std::unique_ptr<BackgroundCellHandler>()> mBackground;
  std::function<std::unique_ptr<ForegroundEdgeDetector>()> mForegroundEdges;
  std::function<std::unique_ptr<Torso>()> mTorso;
  std::function<std::unique_ptr<TorsoAdjust>()> mTorsoAdjust;
  std::function<std::unique_ptr<TriMapInterpolator>()> mInterpolator;

  WebCamWithPoorDepthFactories();
};

class WebCamWithPoorDepth : public lumora::PlayTimeProcess {
public:
  // The images "outputMode" can show, by value.
  enum OutputMode : int32_t {
    kRaw = 0,
    kRaw2 = 1,
    kTriMap = 2,
    kSkin = 3,
    kMotionMask = 4,
    kMask = 5,
    kBackground = 6,
    kBackgroundCounts = 7,
    kEdges = 8,
    kForegroundEdges = 9,
    kBackgroundLearning = 10,
  };
  static constexpr int kPreferredWidth = 320;
  static constexpr int kPreferredHeight = 180;

  // Use Create: a stage missing a collaborator cannot run.
  WebCamWithPoorDepth(const lumora::PlayTimeParams& inParams, const WebCamWithPoorDepthFactories& inFactories);
  ~WebCamWithPoorDepth() override;
  // Null when a collaborator cannot be had.
  static WebCamWithPoorDepth* Create(const lumora::PlayTimeParams& inParams,
                                     const WebCamWithPoorDepthFactories& inFactories);

  int GetInputType(int inPixelType) override;
  PlayTimeProcess* Reconfigure(const lumora::PlayTimeParams& inParams, int inWidth, int inHeight) override;
  void Process(lumora::PlayTimeContext& ioContext) override;
  bool NeedsHistory(int inIndex) override;
  bool Wants(int inFeature) override;
  bool GetPreferredSize(int* outWidth, int* outHeight, lumora::PlayTimeContext& ioContext) override;

  int32_t GetOutputMode() const { return mOutputMode; }
  bool HasLearned() const { return mLearned; }

private:
  bool IsComplete() const;
  void ReadSettings();
  void Resize(int inWidth, int inHeight, const Image& inFrameA, const Image& inFrameB, const Image& inResult);
  bool HasDepth(const lumora::PlayTimeContext& inContext) const;
  void UpdateSkin(const Image& inFrame);
  void FitTorso(const Image& inFrame);
  void CombineMask();
  void DrawEdges(const Image& inFrame);
  void DrawBackground();
  void DrawDebugRects();

  lumora::PlayTimeParams mParams;
  int32_t mWidth = -1;
  int32_t mHeight = -1;
  int32_t mPixelCount = -1;
  Image mCleanedDepth;
  Image mFilledDepth;
  Image mTriMap;
  Image mOutput;
  Image mSkin;
  Image mMotion;
  Image mForegroundEdgeImage;
  Image mMask;
  Image mPreviousFrame;
  Image mPreviousSmoothFrame;
  Image mPreviousDepth;
  Image mPreviousOutput;
  Image mCellColours;  // the background model's colours, before they are shown as grey
  bool mDebugRects = false;
  int32_t mOutputMode = kBackgroundLearning;
  int32_t mRefine = 1;
  int32_t mAccumulate = 1;
  std::unique_ptr<DepthCameraFilter> mDepthFilter;
  std::unique_ptr<FaceRectTracker> mTracker;
  std::unique_ptr<EdgePreservingSmooth> mSmoother;
  std::unique_ptr<SkinDetector> mSkinDetector;
  std::unique_ptr<BackgroundCellHandler> mBackground;
  std::unique_ptr<ForegroundEdgeDetector> mForegroundEdges;
  std::unique_ptr<Torso> mTorso;
  std::unique_ptr<TorsoAdjust> mTorsoAdjust;
  std::unique_ptr<TriMapInterpolator> mInterpolator;
  bool mLearned = false;
};

}  // namespace vek::gfx
