#include "unit_webcam_service/playtime/matte/cues/SceneMotionDetectorImpl.h"

#include "unit_webcam_service/gfx/image/PoolJob.h"
#include "vek/PixelFormat.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

namespace vek::gfx {

namespace {

// Smaller gradients are noise and flat areas.
constexpr int32_t kMinGradient = 24;
// The history's smallest mean gradient gives the confidence: none below the first, full above the second.
constexpr float kConfidenceLow = 1000.0f;
constexpr float kConfidenceHigh = 2000.0f;
constexpr float kMotionOffset = 0.25f;
constexpr float kMotionGain = 2.0f;
// Pixels summed in 32 bits before the 64-bit total takes them: 4096 x 255 x 1530 < 2^31.
constexpr int32_t kRowChunk = 4096;
// Below this many pixels the frame costs less on the calling thread than waking a worker saves: on
// a busy machine two workers did not gain at 320 x 240 and did at 640 x 480.
constexpr int64_t kMinPooledScenePixels = int64_t(1) << 17;
// Rows are claimed a few at a time, about this many pixels.
constexpr int32_t kPixelsPerClaim = 2048;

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
  mGradientSum.store(0);
  if (mPreviousGradient.Allocate(uint32_t(w), uint32_t(h), PixelFormat_Int32)) {
    mHasPrevious = false;
    if (mPreviousGradient.GetPixels() == nullptr) {
      mPreviousGradient.Reset();
      return false;
    }
    // Not needed for the result (the first call reports 0), but keeps the first sums in range.
    mPreviousGradient.Clear();
  }
  mGradient = ImageView<PixelBytes<4>>::Writable(mPreviousGradient);

  mNextRow.store(0);
  const int64_t pixels = int64_t(w) * h;
  RunJobOnPool(*this, &SceneMotionDetectorImpl::GradientRows, nullptr, pixels < kMinPooledScenePixels ? 0 : pixels);
  if (1 + mNextRow.load() < h - 1) {
    // No thread had the scratch for the rows left: the stored gradients are partly old.
    mHasPrevious = false;
    mImage = ImageView<vekBGR>();
    mMask = ImageView<vekA>();
    mGradient = ImageView<PixelBytes<4>>();
    return false;
  }
  // The change is scaled once, from the whole frame's sum: scaling each worker's share would make
  // the level depend on how the rows fell to the workers.
  mChangeSum.store(mChangeSum.load() / 256);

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
    const int64_t scaled = mGradientSum.load() / 256;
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
  // The views are read on every row: copies of the thread's own keep them off the counter's line.
  const ImageView<vekBGR> image = mImage;
  const ImageView<vekA> maskView = mMask;
  const ImageView<PixelBytes<4>> gradient = mGradient;
  const int32_t w = image.GetWidth(), h = image.GetHeight();
  const int64_t stride = image.GetStride();
  const int32_t claim = std::max(1, kPixelsPerClaim / std::max(w, 1));
  int64_t g = 0, c = 0;
  // Per byte, then per pixel: contiguous loops the compiler vectorises. Kept per thread.
  thread_local std::vector<uint16_t> byteSums;
  thread_local std::vector<int32_t> gradients;
  try {
    if (byteSums.size() < size_t(3 * w)) byteSums.resize(size_t(3 * w));
    if (gradients.size() < size_t(w)) gradients.resize(size_t(w));
  } catch (const std::bad_alloc&) {
    // Rows this thread cannot take are left to the others.
    return;
  }
  for (int32_t y = 0, end = 0;; ++y) {
    if (y >= end) {
      // The inner rows 1 .. h - 2, a few at a time.
      y = 1 + mNextRow.fetch_add(claim);
      if (y >= h - 1) break;
      end = std::min(h - 1, y + claim);
    }
    const uint8_t* row = image.GetRow(y);
    const uint8_t* above = row - stride;
    const uint8_t* below = row + stride;
    const uint8_t* mask = maskView.GetRow(y);
    int32_t* previous = reinterpret_cast<int32_t*>(gradient.GetRow(y));
    uint16_t* sums = byteSums.data();
    for (int32_t i = 3; i < 3 * (w - 1); ++i) {
      sums[i] = uint16_t(std::abs(int32_t(row[i - 3]) - int32_t(row[i + 3])) + std::abs(int32_t(above[i]) - int32_t(below[i])));
    }
    int32_t* o = gradients.data();
    for (int32_t x = 1; x < w - 1; ++x) o[x] = sums[3 * x] + sums[3 * x + 1] + sums[3 * x + 2];
    int64_t rowG = 0, rowC = 0;
    for (int32_t x0 = 1; x0 < w - 1; x0 += kRowChunk) {
      const int32_t x1 = std::min(w - 1, x0 + kRowChunk);
      int32_t chunkG = 0, chunkC = 0;
      for (int32_t x = x0; x < x1; ++x) {
        const int32_t v = o[x] >= kMinGradient ? 255 - int32_t(mask[x]) : 0;
        chunkG += v * o[x];
        chunkC += std::abs(o[x] - previous[x]) * v;
        previous[x] = o[x];
      }
      rowG += chunkG;
      rowC += chunkC;
    }
    g += rowG;
    c += rowC;
  }
  mChangeSum.fetch_add(c);
  mGradientSum.fetch_add(g);
}

}  // namespace vek::gfx
