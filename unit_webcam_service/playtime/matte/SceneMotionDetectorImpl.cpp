#include "unit_webcam_service/playtime/matte/SceneMotionDetectorImpl.h"

#include "unit_webcam_service/gfx/image/PoolJob.h"
#include "vek/Atomic.h"
#include "vek/PixelFormat.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace vek::gfx {

namespace {

// Smaller gradients are noise and flat areas.
constexpr int32_t kMinGradient = 24;
// The history's smallest mean gradient gives the confidence: none below the first, full above the second.
constexpr float kConfidenceLow = 1000.0f;
constexpr float kConfidenceHigh = 2000.0f;
constexpr float kMotionOffset = 0.25f;
constexpr float kMotionGain = 2.0f;

}  // namespace

std::unique_ptr<SceneMotionDetector> CreateSceneMotionDetector() {
  return std::unique_ptr<SceneMotionDetector>(new (std::nothrow) SceneMotionDetectorImpl());
}

SceneMotionDetectorImpl::SceneMotionDetectorImpl() { std::fill(mHistory, mHistory + kHistorySize, -1.0f); }

bool SceneMotionDetectorImpl::Detect(const ImageView<vekBGR>& inImage, const ImageView<vekA>& inMask,
                                     float& outMotion) {
  outMotion = 0.0f;
  const int32_t w = inImage.GetWidth(), h = inImage.GetHeight();
  if (inImage.GetPixels() == nullptr || w <= 0 || h <= 0 || inMask.GetPixels() == nullptr || inMask.GetWidth() < w ||
      inMask.GetHeight() < h) {
    return false;
  }
  mImage = inImage;
  mMask = inMask;
  mChangeSum.store(0);
  mScaledGradientSum.store(0);
  mGradientSum.store(0);
  if (mPreviousGradient.Allocate(uint32_t(w), uint32_t(h), PixelFormat_Int32)) mHasPrevious = false;
  if (mPreviousGradient.GetPixels() == nullptr) {
    mPreviousGradient.Reset();
    mHasPrevious = false;
    return false;
  }
  mGradient = ImageView<PixelBytes<4>>::Writable(mPreviousGradient);

  mRowCounter.store(0);
  RunJobOnPool(*this, &SceneMotionDetectorImpl::GradientRows);

  mHistoryCount += 1;
  mHistory[mHistoryCount % kHistorySize] = float(mGradientSum.load()) / float(int64_t(w) * h);
  float lo = 1000000.0f, hi = -1.0f;
  for (const float entry : mHistory) {
    if (entry < 0.0f) continue;
    lo = std::min(lo, entry);
    hi = std::max(hi, entry);
  }

  float motion = 0.0f;
  if (mHasPrevious) {
    float confidence = 1.0f;
    if (lo < kConfidenceLow) {
      confidence = 0.0f;
    } else if (lo < kConfidenceHigh) {
      confidence = (lo - kConfidenceLow) / kConfidenceLow;
    }
    const int64_t change = mChangeSum.load();
    const int64_t scaled = mScaledGradientSum.load();
    if (scaled > 0) {
      const float spread = hi - lo;
      const float denominator = float(change + scaled) - spread;
      // A spread of the history as large as the sums would divide by zero or flip the sign.
      if (denominator > 0.0f) {
        motion = ((float(change) - spread) * confidence / denominator - kMotionOffset) * kMotionGain;
        motion = std::clamp(motion, 0.0f, 1.0f);
      }
    }
    mHistoryCount = int32_t((1.0f - motion) * float(mHistoryCount));
  }
  mHasPrevious = true;
  mImage = ImageView<vekBGR>();
  mMask = ImageView<vekA>();
  mGradient = ImageView<PixelBytes<4>>();
  outMotion = motion;
  return true;
}

void SceneMotionDetectorImpl::GradientRows(int) {
  const int32_t w = mImage.GetWidth(), h = mImage.GetHeight();
  const int64_t stride = mImage.GetStride();
  int64_t g = 0, c = 0;
  for (;;) {
    const int32_t y = AtomicIncrement(mRowCounter);
    if (y < 1) continue;
    if (y >= h - 1) break;
    const uint8_t* row = mImage.GetRow(y);
    const uint8_t* mask = mMask.GetRow(y);
    int32_t* previous = reinterpret_cast<int32_t*>(mGradient.GetRow(y));
    for (int32_t x = 1; x < w - 1; ++x) {
      const uint8_t* p = row + 3 * x;
      int32_t o = 0;
      for (int k = 0; k < 3; ++k) {
        o += std::abs(int32_t(p[k - 3]) - int32_t(p[k + 3])) + std::abs(int32_t(p[k - stride]) - int32_t(p[k + stride]));
      }
      if (o >= kMinGradient) {
        const int64_t v = 255 - mask[x];
        g += v * o;
        c += int64_t(std::abs(o - previous[x])) * v;
      }
      previous[x] = o;
    }
  }
  mChangeSum.fetch_add(c / 256);
  mScaledGradientSum.fetch_add(g / 256);
  mGradientSum.fetch_add(g);
}

}  // namespace vek::gfx
