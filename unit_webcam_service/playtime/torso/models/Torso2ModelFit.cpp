// The per-frame fit of the template torso model: bins of the frame, the two optional guides, and the
// random search over the shape parameters on the worker pool.
#include "unit_webcam_service/gfx/image/PoolJob.h"
#include "unit_webcam_service/playtime/core/PlayTimeRect.h"
#include "unit_webcam_service/playtime/torso/templates/TorsoFromFace.h"
#include "unit_webcam_service/playtime/torso/models/Torso2Model.h"

#include "vek/AutoLock.h"
#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"
#include "vek/Random.h"

#include <algorithm>
#include <cmath>

namespace vek::gfx {

namespace {

// The search groups: head, neck, left side, right side.
enum Group { kHead, kNeck, kLeft, kRight };

// One moving parameter: its group and its range in face widths (W) and heights (H); a lower bound
// of kAfter* is the shoulder half-width of the same side after its move.
struct Range {
  double torso2::TorsoShape::*mValue;
  Group mGroup;
  double mLowW, mLowH, mHighW, mHighH;
  double torso2::TorsoShape::*mLowFrom;
};

const Range kRanges[14] = {
    {&torso2::TorsoShape::mFaceU, kHead, -0.4, 0.0, 0.4, 0.0, nullptr},
    {&torso2::TorsoShape::mFaceV, kHead, 0.0, 0.0, 0.0, 0.75, nullptr},
    {&torso2::TorsoShape::mFaceRadius, kHead, 0.3, 0.0, 1.0, 0.0, nullptr},
    {&torso2::TorsoShape::mCrownU, kHead, -0.5, 0.0, 0.5, 0.0, nullptr},
    {&torso2::TorsoShape::mCrownV, kHead, 0.0, -0.5, 0.0, -0.2, nullptr},
    {&torso2::TorsoShape::mCrownRadius, kHead, 0.4, 0.0, 1.0, 0.0, nullptr},
    {&torso2::TorsoShape::mNeckHalfWidth, kHead, 0.05, 0.0, 0.5, 0.0, nullptr},
    {&torso2::TorsoShape::mNeckLength, kNeck, 0.0, 0.0, 0.0, 0.5, nullptr},
    {&torso2::TorsoShape::mLeftShoulderHalfWidth, kLeft, 1.0, 0.0, 1.75, 0.0, nullptr},
    {&torso2::TorsoShape::mLeftShoulderDrop, kLeft, 0.0, 0.1, 0.0, 0.75, nullptr},
    {&torso2::TorsoShape::mLeftHipHalfWidth, kLeft, 0.0, 0.0, 3.0, 0.0, &torso2::TorsoShape::mLeftShoulderHalfWidth},
    {&torso2::TorsoShape::mRightShoulderHalfWidth, kRight, 1.0, 0.0, 1.75, 0.0, nullptr},
    {&torso2::TorsoShape::mRightShoulderDrop, kRight, 0.0, 0.1, 0.0, 0.75, nullptr},
    {&torso2::TorsoShape::mRightHipHalfWidth, kRight, 0.0, 0.0, 3.0, 0.0, &torso2::TorsoShape::mRightShoulderHalfWidth},
};

constexpr double kNoCover = 1e40;

bool IsGreyOfSize(const Image& inImage, int32_t inWidth, int32_t inHeight) {
  return inImage.IsValid() && inImage.GetFormat() == PixelFormat_UInt8 && int32_t(inImage.GetWidth()) == inWidth &&
         int32_t(inImage.GetHeight()) == inHeight && inImage.GetPixels() != nullptr;
}

// Per row: the running sum before each pixel, and the row total after the last.
template <class Term>
bool BuildPrefix(const Image& inImage, Image& outPrefix, int32_t inWidth, int32_t inHeight, Term inTerm) {
  outPrefix.Allocate(uint32_t(inWidth + 1), uint32_t(inHeight), PixelFormat_Int32);
  if (!outPrefix.IsValid() || outPrefix.GetPixels() == nullptr) return false;
  for (int32_t y = 0; y < inHeight; ++y) {
    const uint8_t* src = inImage.GetRow(y);
    int32_t* prefix = reinterpret_cast<int32_t*>(outPrefix.GetWritableRow(y));
    int32_t sum = 0;
    for (int32_t x = 0; x < inWidth; ++x) {
      prefix[x] = sum;
      sum += inTerm(src[x]);
    }
    prefix[inWidth] = sum;
  }
  return true;
}

}  // namespace

bool Torso2Model::Fit(const Image& inImage, const Face& inFace) {
  // Anything but a packed 3-byte frame cannot be binned.
  if (!inImage.IsValid() || inImage.GetBytesPerPixel() != 3 || inImage.GetWidth() == 0 || inImage.GetHeight() == 0)
    return false;
  mWidth = int32_t(inImage.GetWidth());
  mHeight = int32_t(inImage.GetHeight());
  mFaceActive = false;
  mDepthActive = false;

  mQuantizer.Accumulate(inImage, true);
  if (!mQuantizer.ComputeBins(inImage, mBinImage)) return false;
  const size_t pixels = size_t(mWidth) * size_t(mHeight);
  if (mBinList.size() < pixels) mBinList.resize(pixels);
  mQuantizer.CollectBins(mBinImage, mBinList.data(), mBinListCount);
  mBinCount = mQuantizer.GetBinCount();
  if (mImageHistogram.GetSize() != mBinCount) mImageHistogram.Reset(&mQuantizer);
  mImageHistogram.Clear();
  int32_t* counts = mImageHistogram.GetCounts();
  for (int32_t y = 0; y < mHeight; ++y) {
    const int32_t* bins = reinterpret_cast<const int32_t*>(mBinImage.GetRow(y));
    for (int32_t x = 0; x < mWidth; ++x) ++counts[bins[x]];
  }
  mImageHistogram.SetTotal(int32_t(pixels));
  if (mNLogN.size() != pixels + 1) {
    mNLogN.resize(pixels + 1);
    mNLogN[0] = 0.0;
    for (size_t n = 1; n <= pixels; ++n) mNLogN[n] = double(n) * std::log(double(n));
  }

  if (!(inFace.mWidth > 0.0) || !(inFace.mHeight > 0.0)) {
    if (!mValid) return false;
    Refine();
    return true;
  }

  mFaceXWindow.Add(inFace.mX);
  mFaceYWindow.Add(inFace.mY);
  mShape.mSmoothX = mFaceXWindow.GetMean();
  mShape.mSmoothY = mFaceYWindow.GetMean();
  mShape.mFaceX = inFace.mX;
  mShape.mFaceY = inFace.mY;
  mShape.mFaceWidth = inFace.mWidth;
  mShape.mFaceHeight = inFace.mHeight;
  if (!mHasShape) mShape.Init(inFace.mWidth, inFace.mHeight);
  const double w = inFace.mWidth, h = inFace.mHeight;

  if (mFacePriorWeight > 0.0 && mTorsoFromFace) {
    ProfileScope scope("TorsoFromFace");
    if (!IsGreyOfSize(mPriorImage, mWidth, mHeight)) mPriorImage.Allocate(uint32_t(mWidth), uint32_t(mHeight), PixelFormat_UInt8);
    lumora::PlayTimeRect rect;
    rect.mLeft = int32_t(inFace.mX - w / 2);
    rect.mTop = int32_t(mShape.mSmoothY - h / 2);
    rect.mRight = rect.mLeft + int32_t(w);
    rect.mBottom = rect.mTop + int32_t(h);
    static const Image kNoFullFrame;
    // A map that was not drawn would only hold last frame's values or zeros: no face term then.
    const bool drawn = IsGreyOfSize(mPriorImage, mWidth, mHeight) &&
                       mTorsoFromFace->Apply(ImageView<vekBGR>(inImage), mPriorImage, rect, nullptr, kNoFullFrame);
    if (drawn && IsGreyOfSize(mPriorImage, mWidth, mHeight) &&
        BuildPrefix(mPriorImage, mPriorPrefix, mWidth, mHeight, [](uint8_t inV) {
          const int32_t d = int32_t(inV) - 128;
          return d * d * d / 16384;
        })) {
      for (int k = -5; k <= 5; ++k) mStripOffsets[k + 5] = int32_t(w * k / 11);
      mFaceActive = true;
    }
  }

  if (mDepthWeight > 0.0 && IsGreyOfSize(mDepthImage, mWidth, mHeight)) {
    ProfileScope scope("DepthBasedFGImage");
    mDepthActive = BuildPrefix(mDepthImage, mDepthPrefix, mWidth, mHeight,
                               [](uint8_t inV) { return inV > 128 ? int32_t(inV) : 0; });
  }

  Refine();
  mHasShape = true;
  return true;
}

TorsoHistogram* Torso2Model::WorkerHistogram(int inWorker, bool inLocking) {
  const auto make = [&]() -> TorsoHistogram* {
    while (int(mWorkerHistograms.size()) <= inWorker)
      mWorkerHistograms.push_back(std::make_unique<TorsoHistogram>(&mQuantizer));
    return mWorkerHistograms[size_t(inWorker)].get();
  };
  if (!inLocking) return make();
  AutoLock lock(mLock);
  return make();
}

void Torso2Model::Refine() {
  ProfileScope scope("Refine Torso");
  TorsoHistogram* first = WorkerHistogram(0, false);
  Perturb(mShape, 0.0, 0);
  mBestCost = Cost(mShape, *first);
  first->ClearBins(mBinList.data(), mBinListCount);
  if (mBestCost == 0.0) return;
  mSearchCounter = 0;
  // The worker count is set before any worker starts: every worker, the first included, locks when
  // there are others. A candidate's cost on one thread, some 2.2 ns a bin the frame uses and 0.15
  // ns a frame pixel (at 160x120 to 720p), is 6 light pixels' work a bin and half one a pixel, so
  // a short search of a small frame runs on the calling thread.
  const int64_t candidates = int64_t(std::max(0, mPasses)) * std::max(0, mCandidates);
  RunJobOnPool(*this, &Torso2Model::SearchJob, &mWorkerCount,
               candidates * (6 * int64_t(mBinListCount) + int64_t(mWidth) * mHeight / 2));
  mValid = true;
}

void Torso2Model::SearchJob(int inWorker) {
  const bool locking = mWorkerCount > 1;
  TorsoHistogram* histogram = WorkerHistogram(inWorker, locking);
  const int64_t total = int64_t(std::max(0, mPasses)) * std::max(0, mCandidates);
  torso2::TorsoShape shape;
  for (;;) {
    const int32_t c = mSearchCounter.fetch_add(1);
    if (c >= total) break;
    const int pass = c / mCandidates, step = c % mCandidates;
    if (locking) {
      AutoLock lock(mLock);
      shape = mShape;
    } else {
      shape = mShape;
    }
    Perturb(shape, 1.0 - double(step) / mCandidates, pass);
    const double cost = Cost(shape, *histogram);
    if (locking) {
      AutoLock lock(mLock);
      if (cost < mBestCost) {
        mShape = shape;
        mBestCost = cost;
      }
    } else if (cost < mBestCost) {
      mShape = shape;
      mBestCost = cost;
    }
    histogram->ClearBins(mBinList.data(), mBinListCount);
  }
}

void Torso2Model::Perturb(torso2::TorsoShape& ioShape, double inScale, int inPass) const {
  const int p = inPass % 4 == 3 ? 0 : inPass;
  double scales[4];
  scales[kHead] = p % 2 == 0 ? inScale : 0.0;
  scales[kNeck] = (p & 2) == 0 ? inScale : 0.0;
  const int q = p % 3;
  scales[kLeft] = q == 1 ? scales[kNeck] : 0.0;
  scales[kRight] = q == 2 ? scales[kNeck] : 0.0;
  const double w = ioShape.mFaceWidth, h = ioShape.mFaceHeight;
  for (const Range& range : kRanges) {
    double& value = ioShape.*range.mValue;
    const double low = range.mLowFrom ? ioShape.*range.mLowFrom : range.mLowW * w + range.mLowH * h;
    const double high = range.mHighW * w + range.mHighH * h;
    if (value < low) value = low;
    if (value > high) value = high;
    const int r = Rand15();
    value += (low + (high - low) * r / double(kRand15Max) - value) * scales[range.mGroup];
  }
}

double Torso2Model::Cost(torso2::TorsoShape& ioShape, TorsoHistogram& ioHistogram) const {
  ioShape.Place(mWidth, mHeight);
  int64_t strips[11] = {};
  int64_t depth = 0;
  int32_t* counts = ioHistogram.GetCounts();
  int32_t inside = 0;
  for (int32_t y = 0; y < mHeight; ++y) {
    int32_t left, right;
    ioShape.RowSpan(y, mWidth, left, right);
    if (left >= right) continue;
    if (mFaceActive && y < ioShape.mFaceY) {
      const int32_t* prefix = reinterpret_cast<const int32_t*>(mPriorPrefix.GetRow(y));
      for (int o = 0; o < 11; ++o) {
        const int32_t shift = mStripOffsets[o];
        strips[o] += prefix[std::clamp(right + shift, 0, mWidth)] - prefix[std::clamp(left + shift, 0, mWidth)];
      }
    }
    if (mDepthActive) {
      const int32_t* prefix = reinterpret_cast<const int32_t*>(mDepthPrefix.GetRow(y));
      depth += prefix[right] - prefix[left];
    }
    const int32_t* bins = reinterpret_cast<const int32_t*>(mBinImage.GetRow(y));
    for (int32_t x = left; x < right; ++x) ++counts[bins[x]];
    inside += right - left;
  }
  ioHistogram.SetTotal(ioHistogram.GetTotal() + inside);

  const int32_t nIn = ioHistogram.GetTotal();
  const int32_t nOut = mImageHistogram.GetTotal() - nIn;
  if (nIn <= 0 || nOut <= 0) return kNoCover;
  const double f = mBackgroundPrior;
  double cost = nIn * std::log((1.0 - f) / f);
  if (mValid && mFaceActive) cost -= mFacePriorWeight * double(*std::max_element(strips, strips + 11));
  if (mValid && mDepthActive) cost -= mDepthWeight * double(depth);
  cost += mNLogN[size_t(nOut)] + mNLogN[size_t(nIn)];
  const int32_t* image = mImageHistogram.GetCounts();
  for (int i = 0; i < mBinListCount; ++i) {
    const int32_t b = mBinList[size_t(i)];
    const int32_t u = image[b];
    if (u == 0) continue;
    const int32_t v = counts[b];
    cost -= mNLogN[size_t(v)] + mNLogN[size_t(u - v)];
  }
  return cost;
}

}  // namespace vek::gfx
