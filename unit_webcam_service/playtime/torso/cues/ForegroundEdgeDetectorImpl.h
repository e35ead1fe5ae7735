// The foreground edge detector: float histories per pixel, rows split over the worker pool.
// A frame of another size than the histories' starts them afresh at the new size.
#pragma once

#include "unit_webcam_service/playtime/torso/cues/ForegroundEdgeDetector.h"

#include <atomic>

namespace vek::gfx {

class ForegroundEdgeDetectorImpl : public ForegroundEdgeDetector {
 public:
  void DetectAgainstBackground(const Image& inImage, const Image& inReference, Image& outEdges,
                               float inRate) override;
  void Detect(const Image& inImage, Image& outEdges, float inRate) override;

  // The decayed number of frames in the sums.
  float GetFrameWeight() const { return mFrameWeight; }

  // Row routine of the pool job.
  void EdgeRows(int inJob);

 private:
  void Run(const Image& inImage, const Image* inReference, Image& outEdges, float inRate);
  void DecayRow(int inY, int inX0, int inX1);

  std::atomic<int> mRowCounter{0};
  const Image* mInput = nullptr;
  const Image* mReference = nullptr;
  // Writable rows are taken on the calling thread: asking an image for them may copy it.
  struct Rows {
    uint8_t* mFirst = nullptr;
    int mStride = 0;
    uint8_t* Row(int inY) const { return mFirst + int64_t(inY) * mStride; }
  };
  Rows mOutput;
  Rows mGradientRows;
  Rows mColourRows;
  Image mGradientHistory;  // 2D32f: decayed sums of gx and gy
  Image mColourHistory;    // RGB32f: decayed sums of the three channels
  // Kept in float: truncated to an integer it would stay at 1 under any rate above 0, so the means
  // would be the decayed sums themselves.
  float mFrameWeight = 0.0f;
  float mRate = 0.0f;
};

}  // namespace vek::gfx
