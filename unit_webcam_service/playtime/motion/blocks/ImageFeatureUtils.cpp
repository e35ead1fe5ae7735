#include "unit_webcam_service/playtime/motion/blocks/ImageFeatureUtils.h"

#include "vek/PixelFormat.h"
#include "vek/VirtualCallback.h"
#include "vek/WorkerPool.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numeric>

namespace vek::gfx {

namespace {

constexpr double kFlatSharePercent = 98.75;

// Rows [first, end) of job j of n over [y0, y1); the last job ends at y1.
void JobRows(int32_t inY0, int32_t inY1, int inJob, int inJobs, int32_t& outFirst, int32_t& outEnd) {
  const int64_t rows = int64_t(inY1) - inY0;
  outFirst = int32_t(inY0 + int64_t(inJob) * rows / inJobs);
  outEnd = inJob + 1 >= inJobs ? inY1 : int32_t(inY0 + int64_t(inJob + 1) * rows / inJobs);
}

const float* GradientPixel(const Image& inImage, int32_t inX, int32_t inY) {
  return reinterpret_cast<const float*>(inImage.GetRow(inY)) + size_t(inX) * 3;
}

}  // namespace

bool ImageFeatureUtils::TestRectangle(const Image& inGradient, const MacroBlock& inBlock, IntPair inLowMargin,
                                      IntPair inHighMargin, int32_t inMinimumSize, BlockRect& outRect) {
  if (!inGradient.IsValid()) return false;
  const int64_t width = inGradient.GetWidth(), height = inGradient.GetHeight();
  int64_t x = inBlock.left, y = inBlock.top;
  int64_t w = std::max(inBlock.width, inMinimumSize), h = std::max(inBlock.height, inMinimumSize);
  if (y < inLowMargin.mY) {
    h -= inLowMargin.mY - y;
    y = inLowMargin.mY;
  }
  if (y + h > height - inHighMargin.mY) h = height - inHighMargin.mY - y;
  if (h <= 0) return false;
  if (x < inLowMargin.mX) {
    w -= inLowMargin.mX - x;
    x = inLowMargin.mX;
  }
  if (x + w > width - inHighMargin.mX) w = width - inHighMargin.mX - x;
  if (w <= 0) return false;
  outRect = BlockRect{int32_t(x), int32_t(y), int32_t(w), int32_t(h)};
  return true;
}

bool ImageFeatureUtils::IsFlatBlock(const Image& inGradient, const MacroBlock& inBlock, IntPair inLowMargin,
                                    IntPair inHighMargin, int32_t inMinimumSize, double inThreshold) {
  BlockRect rect;
  if (!TestRectangle(inGradient, inBlock, inLowMargin, inHighMargin, inMinimumSize, rect)) return false;
  return FlatShare(rect, inGradient, inThreshold) >= kFlatSharePercent;
}

bool ImageFeatureUtils::IsWeakTexture(const Image& inGradient, const MacroBlock& inBlock, IntPair inLowMargin,
                                      IntPair inHighMargin, int32_t inMinimumSize, double inThreshold,
                                      double inEdgeRatio) {
  BlockRect rect;
  if (!TestRectangle(inGradient, inBlock, inLowMargin, inHighMargin, inMinimumSize, rect)) return false;
  return inThreshold > SmallestStructureEigenvalue(inGradient, rect, inEdgeRatio);
}

void ImageFeatureUtils::RunJobs(void (ImageFeatureUtils::*inJob)(int), int inAcquired) {
  if (inAcquired >= 2) {
    WorkerPool::Run(std::make_unique<MemberCallback1Arg<ImageFeatureUtils, int, void>>(this, inJob), true);
    return;
  }
  if (inAcquired > 0) WorkerPool::Release();
  (this->*inJob)(0);
}

double ImageFeatureUtils::FlatShare(const BlockRect& inRect, const Image& inGradient, double inThreshold) {
  if (!inGradient.IsValid() || inGradient.GetFormat() != PixelFormat_RGB32f) return 0.0;
  const int acquired = WorkerPool::Acquire();
  mFlatJobCount = std::max(acquired, 1);
  mFlatImage = &inGradient;
  mThreshold = inThreshold;
  mFlatX0 = std::max(inRect.mX, 0);
  mFlatY0 = std::max(inRect.mY, 0);
  mFlatX1 = int32_t(std::min<int64_t>(int64_t(inRect.mX) + inRect.mWidth, inGradient.GetWidth()));
  mFlatY1 = int32_t(std::min<int64_t>(int64_t(inRect.mY) + inRect.mHeight, inGradient.GetHeight()));
  const int64_t area = int64_t(mFlatX1 - mFlatX0) * (mFlatY1 - mFlatY0);
  // A rectangle wholly outside (negative extents) is as empty as one of no area.
  if (mFlatX1 <= mFlatX0 || mFlatY1 <= mFlatY0 || area == 0) {
    if (acquired > 0) WorkerPool::Release();
    return 0.0;
  }
  mTexturedCounts.assign(size_t(mFlatJobCount), 0);
  RunJobs(&ImageFeatureUtils::CountTexturedRows, acquired);
  const int64_t textured = std::accumulate(mTexturedCounts.begin(), mTexturedCounts.end(), int64_t(0));
  return double(area - textured) / double(area) * 100.0;
}

void ImageFeatureUtils::CountTexturedRows(int inJob) {
  int32_t first = 0, end = 0;
  JobRows(mFlatY0, mFlatY1, inJob, mFlatJobCount, first, end);
  const double threshold = mThreshold;
  int32_t count = 0;
  for (int32_t y = first; y < end; ++y) {
    const float* pixel = GradientPixel(*mFlatImage, mFlatX0, y);
    for (int32_t x = mFlatX0; x < mFlatX1; ++x, pixel += 3) {
      // A NaN compares false, so it counts as textured.
      const bool flat = threshold > std::fabs(double(pixel[0])) && threshold > std::fabs(double(pixel[1]));
      count += flat ? 0 : 1;
    }
  }
  mTexturedCounts[size_t(inJob)] = count;
}

double ImageFeatureUtils::SmallestStructureEigenvalue(const Image& inGradient, const BlockRect& inRect,
                                                      double inEdgeRatio) {
  if (!inGradient.IsValid() || inGradient.GetFormat() != PixelFormat_RGB32f)
    return std::numeric_limits<double>::max();
  const int acquired = WorkerPool::Acquire();
  mTensorJobCount = acquired > 1 ? acquired : 1;
  mTensorImage = &inGradient;
  mTensorX0 = inRect.mX;
  mTensorY0 = inRect.mY;
  mTensorX1 = int32_t(std::clamp<int64_t>(int64_t(inRect.mX) + inRect.mWidth, INT32_MIN, INT32_MAX));
  mTensorY1 = int32_t(std::clamp<int64_t>(int64_t(inRect.mY) + inRect.mHeight, INT32_MIN, INT32_MAX));
  mSumXX.assign(size_t(mTensorJobCount), 0.0);
  mSumYY.assign(size_t(mTensorJobCount), 0.0);
  mSumXY.assign(size_t(mTensorJobCount), 0.0);
  RunJobs(&ImageFeatureUtils::StructureTensorRows, acquired);

  const double sxx = std::accumulate(mSumXX.begin(), mSumXX.end(), 0.0);
  const double syy = std::accumulate(mSumYY.begin(), mSumYY.end(), 0.0);
  const double sxy = std::accumulate(mSumXY.begin(), mSumXY.end(), 0.0);
  const double trace = sxx + syy;
  const double smallest = (trace - std::sqrt(4.0 * sxy * sxy + (sxx - syy) * (sxx - syy))) * 0.5;
  if (inEdgeRatio > 0.0) {
    const float ratio = float(trace * trace / (sxx * syy - sxy * sxy + 1e-7));
    if (ratio >= inEdgeRatio) return 0.0;
  }
  return smallest;
}

void ImageFeatureUtils::StructureTensorRows(int inJob) {
  const Image& image = *mTensorImage;
  const int32_t width = int32_t(image.GetWidth()), height = int32_t(image.GetHeight());
  int32_t first = 0, end = 0;
  JobRows(mTensorY0, mTensorY1, inJob, mTensorJobCount, first, end);
  first = std::max(first, 0);
  end = std::min(end, height);
  const int32_t x0 = std::max(mTensorX0, 0), x1 = std::min(mTensorX1, width);
  double sxx = 0.0, syy = 0.0, sxy = 0.0;
  for (int32_t y = first; y < end; ++y) {
    if (x1 <= x0) break;
    const float* pixel = GradientPixel(image, x0, y);
    for (int32_t x = x0; x < x1; ++x, pixel += 3) {
      const float gx = pixel[0], gy = pixel[1];
      sxx += double(gx * gx);
      syy += double(gy * gy);
      sxy += double(gx * gy);
    }
  }
  mSumXX[size_t(inJob)] = sxx;
  mSumYY[size_t(inJob)] = syy;
  mSumXY[size_t(inJob)] = sxy;
}

}  // namespace vek::gfx
