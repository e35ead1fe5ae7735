// The scene motion detector. Rows of the gradient pass are claimed a few at a time on the worker
// pool; every worker writes only its own rows of the gradient image and adds its sums once.
#pragma once

#include "unit_webcam_service/playtime/matte/cues/SceneMotionDetector.h"

#include "unit_webcam_service/gfx/image/Image.h"

#include <atomic>
#include <cstdint>

namespace vek::gfx {

class SceneMotionDetectorImpl : public SceneMotionDetector {
public:
  static constexpr int32_t kHistorySize = 600;

  SceneMotionDetectorImpl();

  bool Detect(const ImageView<vekBGR>& inImage, const ImageView<vekA>& inMask, float& outMotion) override;

  // The state the tests look at.
  int32_t GetHistoryCount() const { return mHistoryCount; }
  float GetHistory(int32_t inIndex) const { return mHistory[inIndex]; }
  int64_t GetGradientSum() const { return mGradientSum.load(); }
  int64_t GetChangeSum() const { return mChangeSum.load(); }
  const Image& GetPreviousGradient() const { return mPreviousGradient; }

  // Works on the pool.
  void GradientRows(int inWorker);

private:
  ImageView<vekBGR> mImage;
  ImageView<vekA> mMask;
  ImageView<PixelBytes<4>> mGradient;  // the writable view of mPreviousGradient for the workers
  Image mPreviousGradient;
  bool mHasPrevious = false;
  // 64 bits: one pixel adds up to 255 x 1530, which overflows 32 bits on busy frames.
  std::atomic<int64_t> mChangeSum{0};
  int32_t mHistoryCount = 0;
  std::atomic<int64_t> mGradientSum{0};
  float mHistory[kHistorySize];
  // The inner rows claimed so far; on a cache line of its own, as every claim writes it.
  alignas(64) std::atomic<int32_t> mNextRow{0};
};

}  // namespace vek::gfx
