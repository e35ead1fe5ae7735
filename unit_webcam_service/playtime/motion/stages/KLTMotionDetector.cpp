#include "unit_webcam_service/playtime/motion/stages/KLTMotionDetector.h"

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/motion/points/KLT.h"
#include "unit_webcam_service/playtime/motion/stages/MotionImages.h"
#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"

#include <algorithm>
#include <cmath>

namespace lumora {

using vek::gfx::Image;

KLTMotionDetector::KLTMotionDetector(const PlayTimeParams& inParams)
    : MotionDetectorBase(inParams), mRadius(inParams.mMotionDetection == 16 ? 20 : 10),
      mFullDisc(inParams.mMotionDetection == 16) {
  for (int d = -mRadius; d <= mRadius; ++d) mHalfWidths.push_back(int32_t(std::sqrt(double(mRadius * mRadius - d * d)) + 0.01));
}

KLTMotionDetector::~KLTMotionDetector() = default;

int KLTMotionDetector::GetInputType(int) { return vek::gfx::PixelFormat_RGB; }

bool KLTMotionDetector::AcceptsMode(int inMode) { return inMode == 8 || inMode == 9 || inMode == 16; }

void KLTMotionDetector::Initialise(int, int) {}

void KLTMotionDetector::ReuseCurrentAsReference(PlayTimeContext&) {}

void KLTMotionDetector::SetReference(PlayTimeContext&) {
  mTracker = vek::gfx::CreateKLT();
  UpdateTracks(mTracker ? mTracker->GetTrackedFeatures() : std::vector<vek::gfx::KLTFeatureInfo>());
}

void KLTMotionDetector::SetCurrent(PlayTimeContext& ioContext) {
  vek::ProfileScope scope("KLT Track");
  if (!mTracker) mTracker = vek::gfx::CreateKLT();
  if (!mTracker) return;
  const Image analysis = ioContext.GetCurrentImage();
  mTracker->Track(ioContext.mCurrentImage, analysis);
  UpdateTracks(mTracker->GetTrackedFeatures());
}

void KLTMotionDetector::UpdateTracks(const std::vector<vek::gfx::KLTFeatureInfo>& inFeatures) {
  const int32_t frame = mFrameCounter++;
  const size_t n = inFeatures.size();
  if (n == 0) {
    mTracks.clear();
    return;
  }
  std::vector<double> moves(n);
  for (size_t i = 0; i < n; ++i) moves[i] = inFeatures[i].mX - inFeatures[i].mPreviousX;
  std::nth_element(moves.begin(), moves.begin() + ptrdiff_t(n / 2), moves.end());
  const double mx = moves[n / 2];
  for (size_t i = 0; i < n; ++i) moves[i] = inFeatures[i].mY - inFeatures[i].mPreviousY;
  std::nth_element(moves.begin(), moves.begin() + ptrdiff_t(n / 2), moves.end());
  const double my = moves[n / 2];
  // In floating point: an integer quotient would be 0 and paint nothing.
  const double k = 250.0 / (double(mWidth) * double(mHeight));
  double total = 0.0, sum = 0.0;
  for (const vek::gfx::KLTFeatureInfo& feature : inFeatures) {
    TrackMotion& e = mTracks[feature.mId];
    e.mLastFrame = frame;
    e.mX = int32_t(feature.mX);
    e.mY = int32_t(feature.mY);
    e.mDx = int32_t(feature.mX - feature.mPreviousX - mx);
    e.mDy = int32_t(feature.mY - feature.mPreviousY - my);
    const int64_t v = int64_t(e.mDx) * e.mDx + int64_t(e.mDy) * e.mDy;
    total += e.mAccumulated;
    const bool stood = feature.mX == feature.mPreviousX && feature.mY == feature.mPreviousY && (mx != 0.0 || my != 0.0);
    if (v <= 0 || stood) {
      e.mStrength = 0.0f;
      e.mDx = e.mDy = 0;
    } else if (mFullDisc) {
      // v is a squared length already; its square is what the disc stage has always used.
      e.mStrength = v <= 1 ? 0.0f : float(std::min(255.0, std::trunc(std::sqrt((double(v) * double(v) - 1.0) * k) * 255.0)));
    } else {
      e.mStrength = float(std::min(255.0, std::trunc(std::sqrt(double(v) * k) * 255.0)));
    }
    sum += e.mStrength;
  }
  const double budget = double(n) * 100.0 - sum;
  double keep = budget <= 0.0 ? 0.0 : (budget > total ? 1.0 : budget / total);
  if (!mFullDisc) keep = std::min(keep, 0.95);
  for (auto it = mTracks.begin(); it != mTracks.end();) {
    if (it->second.mLastFrame != frame) {
      it = mTracks.erase(it);
      continue;
    }
    it->second.mAccumulated = float(double(it->second.mAccumulated) * keep + double(it->second.mStrength));
    ++it;
  }
}

Image KLTMotionDetector::PaintTracks(int inMode) const {
  Image painting(uint32_t(std::max(mWidth, 0)), uint32_t(std::max(mHeight, 0)), vek::gfx::PixelFormat_UInt8);
  if (!painting.IsValid()) return painting;
  painting.Clear();
  for (const auto& [id, e] : mTracks) {
    const uint8_t value = uint8_t(std::clamp(std::trunc(double(e.mAccumulated)), 0.0, 255.0));
    const int first = std::max(0, e.mY - mRadius);
    const int end = mFullDisc ? std::min(mHeight, e.mY + mRadius + 1) : std::min(mHeight, e.mY);
    for (int y = first; y < end; ++y) {
      const int half = mHalfWidths[size_t(y - e.mY + mRadius)];
      uint8_t* row = painting.GetWritableRow(y);
      for (int x = std::max(0, e.mX - half); x < std::min(mWidth, e.mX + half + 1); ++x) row[x] = std::max(row[x], value);
    }
  }
  if (mFullDisc)
    FillDownDecay(painting, 1);
  else
    FillDown(painting);
  if (inMode == 8) {
    std::vector<vek::Rect> lines;
    for (const auto& [id, e] : mTracks) {
      vek::Rect line;
      line.x0 = e.mX;
      line.y0 = e.mY;
      line.x1 = int32_t(std::clamp(int64_t(e.mX) - 10 * int64_t(e.mDx), int64_t(INT32_MIN), int64_t(INT32_MAX)));
      line.y1 = int32_t(std::clamp(int64_t(e.mY) - 10 * int64_t(e.mDy), int64_t(INT32_MIN), int64_t(INT32_MAX)));
      lines.push_back(line);
      if (e.mX >= 0 && e.mX < mWidth && e.mY >= 0 && e.mY < mHeight) painting.GetWritableRow(e.mY)[e.mX] = 255;
    }
    if (!lines.empty()) painting.DrawLines(lines.data(), int(lines.size()), vek::Colour(1.0f, 1.0f, 1.0f, 1.0f));
  }
  return painting;
}

void KLTMotionDetector::CalcMotion(PlayTimeContext& ioContext, bool) {
  const int mode = mParams.mMotionDetection;
  Image painting = PaintTracks(mode);
  if (mode == 16)
    AddMotionExcess(ioContext.mMatte, painting);
  else if (mode == 9)
    BlendMotion(ioContext.mMatte, painting, 2);
  else if (mode == 8)
    ioContext.mMatte = painting;
}

}  // namespace lumora
