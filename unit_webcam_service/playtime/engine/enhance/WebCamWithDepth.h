// The enhancement stage for a camera that delivers depth (EnhanceMode 9), at 256 x 144 only. Each
// frame it cleans the depth the earlier stages left in the result image, follows the head and
// shoulders in it, labels pixels near (person), far (background) or undecided around the head,
// lets hair grow into undecided pixels by colour, teaches a colour cube the person's colours,
// spreads the person from the near pixels by the cube's probabilities, refines along colour edges
// and steadies the cut-out (255 person, 0 background) over time.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/core/PlayTimeParams.h"
#include "unit_webcam_service/playtime/core/PlayTimeProcess.h"

#include "vek/Rect.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vek::gfx {

class DepthCameraFilter;
class EdgePreservingSmooth;
class FastColourCube;
class TriMapInterpolatorImpl;

class WebCamWithDepth : public lumora::PlayTimeProcess {
public:
  static constexpr int kWidth = 256;
  static constexpr int kHeight = 144;
  // Labels of the segmentation: 1 marks a queued pixel while the cube growth runs.
  static constexpr uint8_t kUndecided = 0;
  static constexpr uint8_t kQueued = 1;
  static constexpr uint8_t kFar = 2;
  static constexpr uint8_t kNear = 255;
  // Frames without tracking after which nobody is taken to be there.
  static constexpr int32_t kLostLimit = 8;

  // Where the head is; rectangles are half-open, -1 each when unknown.
  struct HeadTrack {
    Rect mFace{-1, -1, -1, -1};
    int32_t mFaceDepth = 0;
    Rect mHead{-1, -1, -1, -1};
    float mCentreX = 0.0f;
    float mCentreY = 0.0f;
    float mHalfWidth = 0.0f;
    float mHalfHeight = 0.0f;
    int32_t mHeadDepth = 0;
    bool mFaceFound = false;
    int32_t mTrackedFrames = 0;
    int32_t mLostFrames = kLostLimit;
    float mCrownCount = -1.0f;
    float mCrownHeight = -1.0f;
    Rect mInner{-1, -1, -1, -1};
    Rect mBody{-1, -1, -1, -1};
  };

  // Use Create: a stage without its collaborators cannot run.
  explicit WebCamWithDepth(const lumora::PlayTimeParams& inParams);
  ~WebCamWithDepth() override;
  // Null when memory runs out.
  static WebCamWithDepth* Create(const lumora::PlayTimeParams& inParams);

  int GetInputType(int inPixelType) override;
  PlayTimeProcess* Reconfigure(const lumora::PlayTimeParams& inParams, int inWidth, int inHeight) override;
  void Process(lumora::PlayTimeContext& ioContext) override;
  bool NeedsHistory(int inIndex) override;
  bool Wants(int inFeature) override;
  bool GetPreferredSize(int* outWidth, int* outHeight, lumora::PlayTimeContext& ioContext) override;

  const HeadTrack& GetHeadTrack() const { return mTrack; }

  // The head tracker, one update per frame on the filled depth (UInt8 of the working size; any
  // other image changes nothing).
  void ResetTracking();
  void TrackHead(lumora::PlayTimeContext& ioContext, const Image& inDepth);
  // The mean depth above ioDepth - 32 in the central half of the columns and the upper three
  // quarters of the rows; false, leaving ioDepth, when no more than a sixth of that area is there.
  static bool MeasureDepth(const Image& inDepth, const Rect& inRect, int32_t& ioDepth);

private:
  bool IsComplete() const;
  void Rebuild(int32_t inWidth, int32_t inHeight, const Image& inResult);
  void ProcessFrame(lumora::PlayTimeContext& ioContext);
  void FollowHeadInDepth(const Image& inDepth);
  void LearnCrown(const Image& inDepth);

  // Region operations over the labels, sharing the two point lists.
  void CollectBoundary(const Image& inLabels, const Rect& inRect, uint8_t inA, uint8_t inB);
  void GrowLabel(Image& ioLabels, const Rect& inRect, uint8_t inA, uint8_t inB, uint8_t inC, int32_t inSteps);
  void SegmentByDepth();
  void GrowByDepthReach();
  void OpenBelowHead();
  void GrowByColour(const Image& inFrame, int32_t inPasses, int32_t inLimit);
  void FillEllipse(float inCentreX, float inCentreY, float inRadiusX, float inRadiusY, uint8_t inValue);
  void ValueAndWeight(const Image& inFrame, Image& ioValue, Image& ioWeight);
  void GrowSegmentWithCube(const Image& inFrame);
  void StretchOutput();
  void SwapLists();

  struct Point {
    int32_t mX;
    int32_t mY;
  };

  lumora::PlayTimeParams mParams;
  int32_t mWidth = -1;
  int32_t mHeight = -1;
  int32_t mPixelCount = -1;
  HeadTrack mTrack;
  Image mCleanedDepth;
  Image mFilledDepth;
  Image mLabels;
  Image mLabelsCopy;
  Image mOutput;
  Image mPreviousFrame;
  Image mPreviousDepth;
  Image mPreviousOutput;
  std::unique_ptr<FastColourCube> mCube;
  std::vector<Point> mCurrent;
  std::vector<Point> mNext;
  int32_t mCurrentCount = 0;
  int32_t mNextCount = 0;
  bool mReset = true;
  std::unique_ptr<DepthCameraFilter> mDepthFilter;
  std::unique_ptr<EdgePreservingSmooth> mSmoother;
  // Its two distance transforms give the colour model's weights.
  std::unique_ptr<TriMapInterpolatorImpl> mTransforms;
};

}  // namespace vek::gfx
