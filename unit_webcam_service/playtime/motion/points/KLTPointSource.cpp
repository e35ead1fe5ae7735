#include "unit_webcam_service/playtime/motion/points/KLTPointSource.h"

#include "unit_webcam_service/gfx/image/PoolJob.h"
#include "unit_webcam_service/playtime/motion/points/KLTPoint.h"
#include "unit_webcam_service/playtime/motion/points/PatchSearch.h"
#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"
#include "vek/WorkerPool.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace vek::gfx {

namespace {

constexpr int kPatchSearchDivisor = 20;
constexpr double kPatchLowerStrengthRatio = 0.66;
constexpr double kPatchUpperStrengthRatio = 1.5;
// 15 per byte of the patch, and a margin of 0.5 per byte over the second best.
constexpr int kWorstPatchMatch = 2205;
constexpr int kLeastPatchMargin = 73;

void DeletePoints(std::vector<FeaturePoint*>& ioPoints) {
  for (FeaturePoint* point : ioPoints) delete point;
  ioPoints.clear();
}

// Appends a point, or deletes it when the list cannot grow.
void Append(std::vector<FeaturePoint*>& ioList, FeaturePoint* inPoint) {
  if (inPoint == nullptr) return;
  try {
    ioList.push_back(inPoint);
  } catch (const std::bad_alloc&) {
    delete inPoint;
  }
}

}  // namespace

KLTPointSource::KLTPointSource() = default;

KLTPointSource::~KLTPointSource() {
  for (std::vector<FeaturePoint*>& list : mFound) DeletePoints(list);
}

bool KLTPointSource::Initialise() {
  mConvolver = CreateGaussianDerivativeConvolver(0.5);
  return mConvolver != nullptr;
}

std::unique_ptr<KLTPointSource> CreateKLTPointSource(int, int) {
  std::unique_ptr<KLTPointSource> source(new (std::nothrow) KLTPointSource);
  if (!source || !source->Initialise()) return nullptr;
  return source;
}

void KLTPointSource::FindPoints(const Image& inImage, const std::vector<FeaturePoint*>& inPrevious,
                                std::vector<FeaturePoint*>& outTracked, std::vector<FeaturePoint*>& ioFound, void*) {
  ProfileScope scope("KLT Detect");
  DeletePoints(ioFound);
  outTracked.clear();
  // Every previous point starts lost; a failure on the way leaves it so.
  try {
    outTracked.resize(inPrevious.size(), nullptr);
  } catch (const std::bad_alloc&) {
    return;
  }
  const PatchImageView colour = MakePatchImageView(inImage);
  if (colour.mPixels == nullptr) return;
  {
    ProfileScope toFloat("ToFloat");
    if (!inImage.ConvertInto(mAnalysis, PixelFormat_Float32, 1)) return;
  }
  {
    ProfileScope grad("Grad");
    mConvolver->Apply(mGradientX, mAnalysis, true);
    mConvolver->Apply(mGradientY, mAnalysis, false);
    if (!mGradientX.IsValid() || !mGradientY.IsValid()) return;
  }
  const int W = int(mAnalysis.GetWidth()), H = int(mAnalysis.GetHeight());

  ProfileScope eigen("EIGEN");
  try {
    mFound.resize(size_t(std::max(1, WorkerPool::GetWorkerCount())));
  } catch (const std::bad_alloc&) {
    return;
  }
  mCornerImage = Image(uint32_t(W), uint32_t(H), PixelFormat_Float32);
  if (!mCornerImage.IsValid() || mCornerImage.GetWritablePixels() == nullptr) return;
  mCornerImage.Clear();
  mCornerPixels = reinterpret_cast<float*>(mCornerImage.GetWritablePixels());
  mCornerWidth = W;
  mCornerHeight = H;
  mCornerStride = mCornerImage.GetStride() / int64_t(sizeof(float));
  mPrevious = &inPrevious;
  mTracked = &outTracked;
  mColour = &colour;
  // The corners first, then the search and the maxima, which read the neighbouring bands' rows:
  // two jobs, so no share waits for a worker that has not come yet.
  const int workers = WorkerPool::Acquire();
  std::unique_ptr<VirtualCallback1Arg<int, void>> corners, search;
  if (workers >= 2) {
    corners = NewMemberCallback1Arg(this, &KLTPointSource::CornerJob);
    search = NewMemberCallback1Arg(this, &KLTPointSource::SearchJob);
  }
  if (corners && search) {
    mWorkerCount = workers;
    WorkerPool::Run(std::move(corners), false);
    WorkerPool::Run(std::move(search), true);
  } else {
    if (workers > 0) WorkerPool::Release();
    mWorkerCount = 1;
    CornerJob(0);
    SearchJob(0);
  }
  mPrevious = nullptr;
  mTracked = nullptr;
  mColour = nullptr;
  mCornerPixels = nullptr;

  size_t total = 0;
  for (int t = 0; t < mWorkerCount; ++t) total += mFound[size_t(t)].size();
  try {
    ioFound.reserve(total);
  } catch (const std::bad_alloc&) {
    for (std::vector<FeaturePoint*>& list : mFound) DeletePoints(list);
    return;
  }
  for (int t = 0; t < mWorkerCount; ++t) {
    std::vector<FeaturePoint*>& list = mFound[size_t(t)];
    ioFound.insert(ioFound.end(), list.begin(), list.end());
    list.clear();
  }
}

void KLTPointSource::CornerJob(int inWorker) {
  const int R = kGradientRadius;
  const int W = mCornerWidth, H = mCornerHeight;
  const int T = mWorkerCount;
  const int d = H - (2 * R + 4);
  const int y0 = R + 2 + int(int64_t(d) * inWorker / T), y1 = R + 2 + int(int64_t(d) * (inWorker + 1) / T);
  for (int y = y0; y < y1; ++y) {
    const float* gxAbove = reinterpret_cast<const float*>(mGradientX.GetRow(y - 1));
    const float* gx = reinterpret_cast<const float*>(mGradientX.GetRow(y));
    const float* gxBelow = reinterpret_cast<const float*>(mGradientX.GetRow(y + 1));
    const float* gyAbove = reinterpret_cast<const float*>(mGradientY.GetRow(y - 1));
    const float* gy = reinterpret_cast<const float*>(mGradientY.GetRow(y));
    const float* gyBelow = reinterpret_cast<const float*>(mGradientY.GetRow(y + 1));
    float* corner = mCornerPixels + int64_t(y) * mCornerStride;
    for (int x = R + 2; x < W - R - 2; ++x) {
      double sxx = 0.0, syy = 0.0, sxy = 0.0;
      for (int j = -1; j <= 1; ++j) {
        const float a0 = gxAbove[x + j], a1 = gx[x + j], a2 = gxBelow[x + j];
        const float b0 = gyAbove[x + j], b1 = gy[x + j], b2 = gyBelow[x + j];
        sxx += double(a0 * a0) + double(a1 * a1) + double(a2 * a2);
        syy += double(b0 * b0) + double(b1 * b1) + double(b2 * b2);
        sxy += double(a0 * b0) + double(a1 * b1) + double(a2 * b2);
      }
      const double difference = sxx - syy;
      const double strength = (sxx + syy) - std::sqrt(4.0 * sxy * sxy + difference * difference);
      if (strength > mCornerThreshold) corner[x] = float(strength);
    }
  }
}

void KLTPointSource::SearchJob(int inWorker) {
  const int R = kGradientRadius;
  const int H = mCornerHeight;
  const int T = mWorkerCount;
  const int d = H - (2 * R + 4);
  const int y0 = R + 2 + int(int64_t(d) * inWorker / T), y1 = R + 2 + int(int64_t(d) * (inWorker + 1) / T);
  const int64_t n = int64_t(mPrevious->size());
  const int64_t end = n * (inWorker + 1) / T;
  for (int64_t i = n * inWorker / T; i < end; ++i) {
    const FeaturePoint* previous = (*mPrevious)[size_t(i)];
    if (previous != nullptr) (*mTracked)[size_t(i)] = FindAgain(*previous);
  }
  FindMaxima(inWorker, y0, y1);
}

FeaturePoint* KLTPointSource::FindAgain(const FeaturePoint& inPrevious) const {
  const KLTPoint& previous = static_cast<const KLTPoint&>(inPrevious);
  const int W = mCornerWidth, H = mCornerHeight;
  const float u = float(std::max(1, W / kPatchSearchDivisor));
  // Positions far outside the image are brought near it first, so the conversions stay defined.
  const float px = std::clamp(previous.mX, -1e6f, 1e6f), py = std::clamp(previous.mY, -1e6f, 1e6f);
  const int x0 = std::max(1, int(px - u)), x1 = std::min(W - 2, int(px + u + 1));
  const int y0 = std::max(1, int(py - u)), y1 = std::min(H - 2, int(py + u + 1));
  if (y0 > y1) return nullptr;
  const double s = previous.mStrength;
  const PatchSearchResult found =
      SearchPatch(*mColour, mCornerPixels, mCornerStride, {x0, x1, y0, y1, kPatchLowerStrengthRatio * s, kPatchUpperStrengthRatio * s},
                  previous.mPatch, KLTPoint::kRadius, KLTPoint::kBytes, KLTPoint::kBlocks, kWorstPatchMatch);
  if (found.mBest >= kWorstPatchMatch || found.mSecond - found.mBest <= kLeastPatchMargin) return nullptr;
  return new (std::nothrow) KLTPoint(*mColour, found.mX, found.mY, found.mStrength);
}

void KLTPointSource::FindMaxima(int inWorker, int inRowBegin, int inRowEnd) {
  const int W = mCornerWidth, H = mCornerHeight;
  std::vector<FeaturePoint*>& list = mFound[size_t(inWorker)];
  DeletePoints(list);
  try {
    list.reserve(size_t(std::max(0, inRowEnd - inRowBegin)) * size_t(std::max(0, W)) / 9);
  } catch (const std::bad_alloc&) {
  }
  for (int y = std::max(3, inRowBegin); y < std::min(H - 3, inRowEnd); ++y) {
    const float* above = mCornerPixels + int64_t(y - 1) * mCornerStride;
    const float* row = mCornerPixels + int64_t(y) * mCornerStride;
    const float* below = mCornerPixels + int64_t(y + 1) * mCornerStride;
    for (int x = 3; x < W - 3; ++x) {
      const float v = row[x];
      if (v > row[x - 1] && v > row[x + 1] && v > above[x - 1] && v > above[x] && v > above[x + 1] &&
          v > below[x - 1] && v > below[x] && v > below[x + 1])
        Append(list, new (std::nothrow) KLTPoint(*mColour, x, y, v));
    }
  }
}

}  // namespace vek::gfx
