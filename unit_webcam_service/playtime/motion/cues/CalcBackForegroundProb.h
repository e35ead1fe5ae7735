// The probability that each pixel of two aligned frames belongs to the moving foreground: the mean
// difference of the frames over 5 x 5 pixels, weighted by the local gradient magnitude, mapped
// linearly between a lower and an upper bound taken from the eigenvalues of the local gradient
// structure tensor. The heavy passes run as bands of rows on the worker pool; one estimator serves
// one call at a time.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/motion/cues/ImageGradient1D.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace vek::gfx {

class CalcBackForegroundProb {
public:
  CalcBackForegroundProb();
  virtual ~CalcBackForegroundProb();
  CalcBackForegroundProb(const CalcBackForegroundProb&) = delete;
  CalcBackForegroundProb& operator=(const CalcBackForegroundProb&) = delete;

  // Frames A and B: "RGB" or "UInt8", one type and one size. The gradient of frame A ("RGB32f" of
  // the frames' size) is computed here when the one given is not that. The output takes the
  // probability as "UInt8" 0..255 or "Float32" 0..1 when it is such an image of the frames' size;
  // anything else is replaced by a new "Float32" image. True when the probability was written.
  bool Analyse(const Image& inA, const Image& inB, const Image& inGradient, Image& ioOutput);
  // Takes the frame size; a new size resets the region to the whole frame and lowers the margin to
  // 3 when the frame inside it would have fewer than 100 pixels. Always true.
  bool SetSize(int32_t inWidth, int32_t inHeight);

  // The mean of B - A over 5 x 5 pixels into an "RGB32f" image of A's size (the grey mean in all
  // three channels for "UInt8"); pixels within the margin are not written. A difference image made
  // here starts all 0 (no difference).
  bool CalcFrameDifference(const Image& inA, const Image& inB, Image& ioDifference);
  // Per pixel (weighted difference, lower bound, upper bound) into an "RGB32f" image of the
  // gradient's size. False for an invalid gradient or a difference image that is not "RGB32f" of
  // its size.
  bool CalcMeasures(const Image& inGradient, const Image& inDifference, Image& ioMeasures);
  // The probability of each measure into the output ("UInt8" or "Float32"; another type is left
  // as it is). False only when the images do not fit each other.
  bool CalcProbability(const Image& inMeasures, Image& ioOutput);

  // Routines of the two heavy passes (worker index 0 .. job count - 1), which claim rows a few at
  // a time.
  void FrameDifferenceRows(int inWorker);
  void MeasureRows(int inWorker);

  bool IsReady() const { return mReady; }
  int32_t GetWidth() const { return mWidth; }
  int32_t GetHeight() const { return mHeight; }
  int32_t GetMargin() const { return mMargin; }

private:

  bool mReady = false;
  int32_t mWidth = 0;
  int32_t mHeight = 0;
  int32_t mMargin = 10;
  int32_t mRegionX0 = 0;
  int32_t mRegionY0 = 0;
  int32_t mRegionX1 = 0;
  int32_t mRegionY1 = 0;
  const Image* mGradientInUse = nullptr;
  Image mDifference;
  Image mMeasures;
  std::atomic<int32_t> mJobCursor{0};
  int32_t mJobStep = 1;  // rows a claim takes

  // Inputs of the running pass, as row pointers taken before the bands start.
  const uint8_t* mJobA = nullptr;
  const uint8_t* mJobB = nullptr;
  int64_t mJobAStride = 0;
  int64_t mJobBStride = 0;
  int mJobChannels = 1;
  const uint8_t* mJobDifference = nullptr;
  uint8_t* mJobDifferenceOut = nullptr;
  int64_t mJobDifferenceStride = 0;
  const uint8_t* mJobGradient = nullptr;
  int64_t mJobGradientStride = 0;
  uint8_t* mJobMeasures = nullptr;
  int64_t mJobMeasuresStride = 0;
  int mJobWidth = 0;
  int mJobHeight = 0;

  // The gradient made here when the caller has none, kept for the next frame.
  std::unique_ptr<ImageGradient1D> mGradient;
  Image mOwnGradient;
  // Working rows of the measures pass, one set per worker.
  std::vector<std::vector<float>> mJobRows;
  // Column sums of the difference pass, one row per worker.
  std::vector<std::vector<int32_t>> mJobSums;
};

}  // namespace vek::gfx
