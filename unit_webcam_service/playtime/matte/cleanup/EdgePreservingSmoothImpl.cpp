#include "unit_webcam_service/playtime/matte/cleanup/EdgePreservingSmoothImpl.h"

#include "unit_webcam_service/gfx/draw/ImageView.h"
#include "unit_webcam_service/gfx/image/PoolJob.h"
#include "unit_webcam_service/playtime/core/MinMaxFilter.h"

#include "vek/Atomic.h"
#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace vek::gfx {

namespace {
constexpr int kPad = EdgePreservingSmoothImpl::kRadius;
constexpr int kKernelWeight = 255;
}  // namespace

void EdgePreservingSmoothImpl::StarKernel::Build(int inRadius, int inRowLength) {
  // Rays at every eighth of a turn, each distance rounded toward the centre in single precision;
  // the angle is stepped in double and stored back in single precision, as the table was made.
  std::vector<std::pair<int, int>> points;  // (dy, dx)
  for (int step = 0; step <= inRadius; ++step) {
    const float e = float(step);
    for (float theta = 0.0f; theta <= 6.2832f; theta = float(double(theta) + 0.7853981633974483)) {
      const int dx = int(std::cos(theta) * e);
      const int dy = int(std::sin(theta) * e);
      if (std::find(points.begin(), points.end(), std::make_pair(dy, dx)) == points.end()) points.emplace_back(dy, dx);
    }
  }
  std::sort(points.begin(), points.end());
  mRadius = inRadius;
  mRowLength = inRowLength;
  mCount = int(points.size());
  mWeights.assign(points.size(), kKernelWeight);
  mOffsets.resize(points.size());
  mDx.resize(points.size());
  mDy.resize(points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    mDy[i] = points[i].first;
    mDx[i] = points[i].second;
    mOffsets[i] = points[i].first * inRowLength + points[i].second;
  }
}

EdgePreservingSmoothImpl::EdgePreservingSmoothImpl() {
  for (int a = 0; a < 256; ++a) {
    const int curve = 10 * a - 1152;
    mAlphaClass[a] = uint8_t(curve <= 0 ? 0 : curve < 255 ? 1 : 2);
  }
}

void EdgePreservingSmoothImpl::ApplyMasked(const Image& inColour, const Image& inMask, int inMaskValue,
                                           Image& ioAlpha, int inThreshold) {
  ProfileScope scope("EdgePreservingSmooth");
  // The row job reads every pixel it is told is there: images that do not fit are refused.
  if (!inColour.IsValid() || !inMask.IsValid() || !ioAlpha.IsValid()) return;
  if (inColour.GetBytesPerPixel() != 3 || inMask.GetBytesPerPixel() != 1 || ioAlpha.GetBytesPerPixel() != 1) return;
  if (ioAlpha.GetWidth() != inColour.GetWidth() || ioAlpha.GetHeight() != inColour.GetHeight() ||
      inMask.GetWidth() < inColour.GetWidth()) {
    return;
  }
  mColour = &inColour;
  mMask = &inMask;
  mAlpha = &ioAlpha;
  mThreshold = inThreshold;
  mMaskValue = inMaskValue;
  mWidth = int32_t(inColour.GetWidth());
  mHeight = int32_t(inColour.GetHeight());
  const int32_t paddedWidth = mWidth + 2 * kPad;
  const int32_t paddedHeight = mHeight + 2 * kPad;

  if (mKernel.mRadius != kRadius || mKernel.mRowLength != paddedWidth) mKernel.Build(kRadius, paddedWidth);

  // The border keeps a colour no camera picture is likely to hold (not white) and alpha 0.
  if (!mPaddedColour.GetDescriptor().Matches(uint32_t(paddedWidth), uint32_t(paddedHeight), PixelFormat_RGB) ||
      mPaddedColour.GetFormat() != PixelFormat_RGB) {
    mPaddedColour = Image(uint32_t(paddedWidth), uint32_t(paddedHeight), PixelFormat_RGB);
    for (int32_t y = 0; y < paddedHeight; ++y) {
      uint8_t* row = mPaddedColour.GetWritableRow(y);
      for (int32_t x = 0; x < paddedWidth; ++x) row[3 * x] = 255, row[3 * x + 1] = 0, row[3 * x + 2] = 255;
    }
  }
  if (!mPaddedAlpha.GetDescriptor().Matches(uint32_t(paddedWidth), uint32_t(paddedHeight), PixelFormat_UInt8) ||
      mPaddedAlpha.GetFormat() != PixelFormat_UInt8) {
    mPaddedAlpha = Image(uint32_t(paddedWidth), uint32_t(paddedHeight), PixelFormat_UInt8);
    mPaddedAlpha.Clear();
  }
  // The job's work: a light scan of the mask, and a walk of the kernel at each chosen pixel, whose
  // scattered reads cost about four light pixels' work a tap.
  const uint8_t wanted = uint8_t(inMaskValue & 0xFF);
  const int32_t maskHeight = int32_t(inMask.GetHeight());
  int64_t chosen = 0;
  for (int32_t y = 0; y < mHeight; ++y) {
    std::memcpy(mPaddedColour.GetWritableRow(y + kPad) + 3 * kPad, inColour.GetRow(y), size_t(mWidth) * 3);
    std::memcpy(mPaddedAlpha.GetWritableRow(y + kPad) + kPad, ioAlpha.GetRow(y), size_t(mWidth));
    const uint8_t* mask = inMask.GetRow(y % maskHeight);
    chosen += std::count(mask, mask + mWidth, wanted);
  }
  const int64_t work = int64_t(mWidth) * mHeight + 4 * int64_t(mKernel.mCount) * chosen;

  mAlphaPixels = ioAlpha.GetWritablePixels();
  if (mAlphaPixels != nullptr) {
    mRowCounter.store(0);
    RunJobOnPool(*this, &EdgePreservingSmoothImpl::SmoothRows, &mWorkers, work);
  }
  mColour = nullptr;
  mMask = nullptr;
  mAlpha = nullptr;
  mAlphaPixels = nullptr;
}

void EdgePreservingSmoothImpl::SmoothRows(int) {
  const int32_t paddedWidth = mWidth + 2 * kPad;
  const uint8_t* paddedColour = mPaddedColour.GetPixels();
  const uint8_t* paddedAlpha = mPaddedAlpha.GetPixels();
  const int32_t* offsets = mKernel.mOffsets.data();
  const int32_t* weights = mKernel.mWeights.data();
  const int count = mKernel.mCount;
  const int threshold = mThreshold;
  const uint8_t wanted = uint8_t(mMaskValue & 0xFF);
  const int32_t maskHeight = int32_t(mMask->GetHeight());
  const int32_t alphaStride = mAlpha->GetStride();
  for (int32_t y = AtomicIncrement(mRowCounter); y < mHeight; y = AtomicIncrement(mRowCounter)) {
    const uint8_t* mask = mMask->GetRow(y % maskHeight);
    uint8_t* alpha = mAlphaPixels + int64_t(y) * alphaStride;
    const int32_t rowStart = (y + kPad) * paddedWidth + kPad;
    for (int32_t x = 0; x < mWidth; ++x) {
      if (mask[x] != wanted) continue;
      const int32_t centre = rowStart + x;
      const uint8_t* c = paddedColour + size_t(centre) * 3;
      // 64-bit sums: a large threshold must not overflow them.
      int64_t weightSum = 0, valueSum = 0;
      for (int i = 0; i < count; ++i) {
        const int32_t at = centre + offsets[i];
        const uint8_t* q = paddedColour + size_t(at) * 3;
        const int d = std::abs(c[0] - q[0]) + std::abs(c[1] - q[1]) + std::abs(c[2] - q[2]);
        if (d >= threshold) continue;
        const int64_t w = int64_t(threshold - d) * weights[i];
        weightSum += w;
        valueSum += w * paddedAlpha[at];
      }
      // No neighbour counted (a threshold of 0 or less): the pixel keeps its alpha.
      if (weightSum > 0) alpha[x] = uint8_t(valueSum / weightSum);
    }
  }
}

void EdgePreservingSmoothImpl::ApplyNearEdges(const Image& inColour, Image& ioAlpha, bool inClassMode,
                                              int inThreshold) {
  if (!inColour.IsValid() || !ioAlpha.IsValid() || ioAlpha.GetBytesPerPixel() != 1 ||
      inColour.GetBytesPerPixel() != 3 || inColour.GetWidth() != ioAlpha.GetWidth() ||
      inColour.GetHeight() != ioAlpha.GetHeight()) {
    return;
  }
  const uint32_t width = ioAlpha.GetWidth();
  const uint32_t height = ioAlpha.GetHeight();
  Image range(width, height, PixelFormat_GreyAlpah8);
  if (!range.IsValid()) return;
  if (!MinMaxFilter(ImageView<vekA>(ioAlpha), kRadius, ImageView<vekAA>::Writable(range))) return;
  Image mask(width, height, PixelFormat_UInt8);
  if (!mask.IsValid()) return;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* mm = range.GetRow(int(y));
    uint8_t* m = mask.GetWritableRow(int(y));
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t low = mm[2 * x], high = mm[2 * x + 1];
      bool near;
      if (inClassMode) {
        near = mAlphaClass[high] != mAlphaClass[low] || mAlphaClass[high] == 1;
      } else {
        near = high - low > 16;
      }
      m[x] = near ? 255 : 0;
    }
  }
  ApplyMasked(inColour, mask, 255, ioAlpha, inThreshold);
}

std::unique_ptr<EdgePreservingSmooth> CreateEdgePreservingSmooth() {
  return std::unique_ptr<EdgePreservingSmooth>(new (std::nothrow) EdgePreservingSmoothImpl());
}

}  // namespace vek::gfx
