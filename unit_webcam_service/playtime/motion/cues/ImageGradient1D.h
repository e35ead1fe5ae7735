// The separable gradient of an image: channel 0 the derivative along x, channel 1 along y and,
// on request, channel 2 the gradient magnitude scaled into [0, 1], as an "RGB32f" image. Each
// derivative is a row pass and a column pass of two short kernels; every pass is cut into bands of
// rows on the worker pool. One instance serves one caller at a time.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vek::gfx {

class ImageGradient1D {
public:
  // Kernels of length 3 for both.
  ImageGradient1D();
  ~ImageGradient1D();
  ImageGradient1D(const ImageGradient1D&) = delete;
  ImageGradient1D& operator=(const ImageGradient1D&) = delete;

  // Replaces both kernels unless they already have these lengths. False, with nothing changed, for
  // a length below 1.
  bool SetKernelSizes(int32_t inDerivativeLength, int32_t inSmoothingLength);

  // The gradient of the source's grey rendering into the destination ("RGB32f" of the source's
  // size; its storage is kept when it already is that). The magnitude is computed when
  // inWithMagnitude is 1; otherwise channel 2 is 0. The outermost kernel radius of rows and
  // columns stays 0. False, with the destination untouched, for an invalid source; false when the
  // destination cannot be made.
  bool Compute(const Image& inSource, Image& ioDestination, int32_t inWithMagnitude);

  int32_t GetDerivativeLength() const { return mDerivativeLength; }
  int32_t GetSmoothingLength() const { return mSmoothingLength; }
  // The extremes the last magnitude pass scaled by.
  float GetMinimum() const { return mMinimum; }
  float GetMaximum() const { return mMaximum; }

private:
  // The passes of one band of rows: the two row filters into rings of rows, the two column
  // filters from them, the magnitude and the band's extremes. Each band filters the few rows
  // above and below it again rather than waiting for its neighbours, so a band reads only the
  // source and writes only its own rows.
  void GradientBand(int inBand);
  // Scales channel 2 of the band's rows by the combined extremes.
  void NormaliseBand(int inBand);
  // Runs a band routine: on the calling thread with one processor, else on the pool.
  void RunPass(void (ImageGradient1D::*inBand)(int));
  // Rows of band a within [inFirst, inEnd).
  void BandRows(int inBand, int inFirst, int inEnd, int& outBegin, int& outEnd) const;

  bool mInitialised = false;
  int32_t mDerivativeLength = -1;
  int32_t mSmoothingLength = -1;
  // Each kernel holds 2 x (length / 2) + 1 taps, the ones past the length 0, since a filter reads
  // from -length / 2 to +length / 2.
  std::unique_ptr<float[]> mDerivativeKernel;
  std::unique_ptr<float[]> mSmoothingKernel;
  // The second pair of passes: rows with the smoothing kernel, columns with the derivative one.
  const float* mSecondHorizontal = nullptr;
  const float* mSecondVertical = nullptr;
  uint32_t mProcessorCount = 1;
  int32_t mJobCount = 1;

  // The running call; row pointers are taken before the bands start, so no band makes an image
  // writable while others write it.
  const uint8_t* mPassSource = nullptr;
  int64_t mPassSourceStride = 0;
  uint8_t* mPassDestination = nullptr;
  int64_t mPassDestinationStride = 0;
  int mPassWidth = 0;
  int mPassHeight = 0;
  bool mPassMagnitude = false;
  std::vector<float> mJobMinimum;
  std::vector<float> mJobMaximum;
  float mMinimum = 0.0f;
  float mMaximum = 0.0f;
  float mScale = 1.0f;
  // Working rows per band: the two rings of row-filtered rows.
  std::vector<std::vector<float>> mJobRows;
};

}  // namespace vek::gfx
