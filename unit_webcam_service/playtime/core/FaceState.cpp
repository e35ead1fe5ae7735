#include "unit_webcam_service/playtime/core/FaceState.h"

#include "unit_webcam_service/playtime/core/CustomSettings.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/core/PlayTimeDebugView.h"
#include "unit_webcam_service/playtime/core/PlayTimeParams.h"
#include "vek/ProfileScope.h"

#include <algorithm>
#include <cstdlib>

namespace lumora {

namespace {

std::string CustomText(const PlayTimeParams& inParams, const char* inKey) { return GetCustomText(inParams, inKey, ""); }

// The enhancement modes that run the face tracker are 12 and 13; of the enhancement names only
// "WebCamWithPoorDepth" leads to one of them (12), and an empty name means the record's mode.
bool EnhanceModeTracksFaces(const PlayTimeParams& inParams) {
  const std::string name = CustomText(inParams, "templateEnhanceMode");
  if (name.empty()) return inParams.mEnhanceMode == 12 || inParams.mEnhanceMode == 13;
  return name == "WebCamWithPoorDepth";
}

struct Centre {
  int32_t mX, mY, mWidth, mHeight;
};

Centre CentreOf(const PlayTimeRect& inRect) {
  const int32_t w = inRect.mRight - inRect.mLeft;
  const int32_t h = inRect.mBottom - inRect.mTop;
  return {inRect.mLeft + w / 2, inRect.mTop + h / 2, w, h};
}

}  // namespace

FaceState::FaceState() = default;

FaceState::~FaceState() = default;

void FaceState::Configure(const PlayTimeParams& inParams) {
  const std::string debug = CustomText(inParams, "faceDebug");
  mDrawHistory = debug == "History";
  mDrawFaces = debug == "Faces" || mDrawHistory;
  mTryHarder = CustomText(inParams, "withoutFace") == "Try Harder" ? 1 : 0;
  const std::string process = CustomText(inParams, "faceProcess");
  if (process == "Off")
    mMode = kOff;
  else if (process == "Best")
    mMode = kBest;
  else if (process == "Tracked")
    mMode = kTracked;
  else
    mMode = EnhanceModeTracksFaces(inParams) ? kTracked : kBest;

  if (mMode == kBest) {
    if (!mDetector) mDetector.reset(vek::gfx::MakeFaceDetector());
  } else {
    mDetector.reset();
  }
  if (mMode == kTracked && mTracker && mTrackerSettings) {
    mTrackerSettings->Configure(inParams);
  } else if (mMode == kTracked) {
    mTracker.reset(vek::gfx::MakeFaceTracker(inParams));
    mTrackerSettings = dynamic_cast<vek::gfx::FaceRectTracker*>(mTracker.get());
  } else {
    mTracker.reset();
    mTrackerSettings = nullptr;
  }
  mTemporal = inParams.mTemporalFaceDetection;
}

void FaceState::NewFrame() {
  mFace = PlayTimeRect();
  mFound = false;
  mAngle = 0.0;
  mDone = false;
  mTryHarder = 0;
  mCandidates.clear();
}

FaceState& FaceState::GetFace(PlayTimeContext& ioContext, bool inRequest) {
  vek::ProfileScope scope("Face Detect");
  if (mDone) return *this;
  mDone = true;
  const int width = int(ioContext.mCurrentImage.GetWidth());
  const int height = int(ioContext.mCurrentImage.GetHeight());
  if (mDetector)
    Detect(ioContext, inRequest, width, height);
  else if (mTracker)
    mTracker->Process(ioContext);  // writes mFace and mFound through this state
  if (mFace.IsValid()) {
    mSeen = true;
    Smooth();
    ioContext.mPersonValid = true;
  }
  if (ioContext.mDebugView) Draw(ioContext, width, height);
  return *this;
}

void FaceState::Detect(PlayTimeContext& ioContext, bool inRequest, int inWidth, int inHeight) {
  int flags = 0;
  if (ioContext.mVideoMode && mTemporal && !(mTryHarder == 1 && !mSeen)) flags |= vek::gfx::FaceDetector::kTemporal;
  if (inRequest) flags |= vek::gfx::FaceDetector::kRequested;
  if (!mDetector->GetFaceCandidates(ioContext.mCurrentImage, mCandidates, flags, float(ioContext.mSceneChange))) return;
  if (inWidth <= 0 || inHeight <= 0) return;
  const int64_t m = std::min(inWidth, inHeight);
  int64_t best = 0;
  for (const vek::gfx::FaceCandidate& candidate : mCandidates) {
    // Taller faces of the same strength score higher; wide products stay in 64 bits.
    const int64_t score = (m + candidate.mBottom - candidate.mTop) * candidate.mConfidence / (2 * m);
    if (score > best && candidate.mRight != candidate.mLeft) {
      mFace = {candidate.mLeft, candidate.mTop, candidate.mRight, candidate.mBottom};
      mFound = true;
      best = score;
    }
  }
}

void FaceState::Smooth() {
  const Centre face = CentreOf(mFace);
  int64_t sumX = face.mX, sumY = face.mY, sumWidth = face.mWidth, sumHeight = face.mHeight;
  size_t n = 0;
  for (auto entry = mHistory.rbegin(); entry != mHistory.rend(); ++entry) {
    const Centre c = CentreOf(*entry);
    if (std::abs(int64_t(c.mX) - face.mX) >= kMoveLimit || std::abs(int64_t(c.mY) - face.mY) >= kMoveLimit) break;
    sumX += c.mX;
    sumY += c.mY;
    sumWidth += c.mWidth;
    sumHeight += c.mHeight;
    ++n;
  }
  if (n < mHistory.size())
    mHistory.erase(mHistory.begin(), mHistory.begin() + std::ptrdiff_t(mHistory.size() - n));
  else if (n > kHistoryKept)
    mHistory.erase(mHistory.begin(), mHistory.begin() + std::ptrdiff_t(n - kHistoryKept));
  mHistory.push_back(mFace);

  const int64_t k = int64_t(n) + 1;
  const int64_t half = k / 2;
  const int64_t width = (sumWidth + half) / k;
  const int64_t height = (sumHeight + half) / k;
  mSmoothedFace.mLeft = int32_t((sumX - sumWidth / 2 + half) / k);
  mSmoothedFace.mTop = int32_t((sumY - sumHeight / 2 - half) / k);
  mSmoothedFace.mRight = int32_t(mSmoothedFace.mLeft + width);
  mSmoothedFace.mBottom = int32_t(mSmoothedFace.mTop + height);
}

void FaceState::Draw(PlayTimeContext& ioContext, int inWidth, int inHeight) const {
  if (inWidth <= 0 || inHeight <= 0) return;
  const float sx = float(ioContext.mInputWidth) / float(inWidth);
  const float sy = float(ioContext.mInputHeight) / float(inHeight);
  auto draw = [&](const PlayTimeRect& inRect, uint32_t inColour) {
    const PlayTimeRect scaled{int32_t(float(inRect.mLeft) * sx), int32_t(float(inRect.mTop) * sy),
                              int32_t(float(inRect.mRight) * sx), int32_t(float(inRect.mBottom) * sy)};
    ioContext.mDebugView->DrawRect(scaled, inColour);
  };
  if (mDrawHistory) {
    for (const PlayTimeRect& entry : mHistory) draw(entry, kHistoryColour);
    draw(mSmoothedFace, kSmoothedColour);
  }
  if (mDrawFaces && mFace.IsValid()) draw(mFace, kFaceColour);
}

}  // namespace lumora
