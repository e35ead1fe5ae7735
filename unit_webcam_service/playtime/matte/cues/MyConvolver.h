// The convolver: a kernel of 2h + 1 doubles indexed from -h to h through its centre.
#pragma once

#include "unit_webcam_service/playtime/matte/cues/Convolver.h"

#include "unit_webcam_service/gfx/image/Image.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace vek::gfx {

inline constexpr int kMaxFixedHalfWidth = 4;

class MyConvolver : public Convolver {
public:
  // From taps t0 .. t(n-1) (n >= 1): K[0] = t0, K[i] = ti and K[-i] = ti when symmetric, else -ti,
  // all scaled by 1 / (|t0| + 2 sum |ti|). Taps that are all 0 stay a kernel of zeros.
  MyConvolver(const std::vector<double>& inTaps, bool inSymmetric);
  MyConvolver(const MyConvolver&) = delete;
  MyConvolver& operator=(const MyConvolver&) = delete;

  Image& Apply(Image& outImage, const Image& inSource, bool inHorizontal) override;
  bool ApplyToRun(const float* inCentre, int64_t inStep, int inCount, float* outValues) const override;
  int GetHalfWidth() const override { return mHalfWidth; }

  // The kernel element at -h .. h.
  double GetTap(int inIndex) const { return mCentre[inIndex]; }

private:
  // The pool's routines: each claims bands until none is left.
  void HorizontalClaims(int inRoutine);
  void VerticalClaims(int inRoutine);
  // Band b of c: rows (horizontal) or columns (vertical) from b x size / c to (b + 1) x size / c.
  // ioSums: the routine's sums for kernels too wide for registers.
  void HorizontalBand(int inBand, std::vector<double>& ioSums);
  void VerticalBand(int inBand, std::vector<double>& ioSums);
  // inCount outputs from the inputs around inCentre, inStep floats apart along the direction.
  void ConvolveRun(const float* inCentre, int64_t inStep, int inCount, double* ioSums, float* outValues) const;

  std::vector<double> mKernel;
  const double* mCentre = nullptr;
  int mHalfWidth = 0;
  // The current call's images, taken before any band starts.
  const uint8_t* mSource = nullptr;
  int64_t mSourceStride = 0;
  uint8_t* mDestination = nullptr;
  int64_t mDestinationStride = 0;
  int mWidth = 0;
  int mHeight = 0;
  int mBandCount = 1;
  std::atomic<int> mNextBand{0};

  const float* SourceRow(int inY) const { return reinterpret_cast<const float*>(mSource + inY * mSourceStride); }
  float* DestinationRow(int inY) const { return reinterpret_cast<float*>(mDestination + inY * mDestinationStride); }
};

}  // namespace vek::gfx
