#include "unit_webcam_service/playtime/motion/points/ImageInfo.h"

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/gfx/image/PoolJob.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/motion/points/FastCorners.h"
#include "vek/ProfileScope.h"
#include "vek/WorkerPool.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

namespace lumora {

namespace {

constexpr uint64_t kNoProposal = (uint64_t(INT_MAX) << 32) | 0xFFFFFFFFu;

// A patch comparison (363 bytes) and its bookkeeping: some 20 ns on one thread, 64 light pixels'
// work; a point's grid walk counts as one more (both from the match's one-thread times at 160x120,
// 320x180 and 720p).
constexpr int64_t kComparisonWork = 64;

uint64_t Pack(int32_t inScore, int32_t inIndex) { return (uint64_t(uint32_t(inScore)) << 32) | uint32_t(inIndex); }

}  // namespace

void ImageInfo::Init(int inWidth, int inHeight) {
  mImageWidth = inWidth;
  mImageHeight = inHeight;
  mRadius = std::max(1, std::max(inWidth, inHeight) / 20);
  mRadiusSquared = mRadius * mRadius;
  mCellSize = std::max(1, mRadius / 2);
  mGridWidth = std::max(0, (inWidth + mCellSize - 1) / mCellSize);
  mGridHeight = std::max(0, (inHeight + mCellSize - 1) / mCellSize);
  try {
    mGrid.assign(size_t(mGridWidth) * size_t(mGridHeight), nullptr);
  } catch (const std::bad_alloc&) {
    mGrid.clear();
    mGridWidth = mGridHeight = 0;
  }
  mOther = nullptr;
  mCount = 0;
}

void ImageInfo::SnipTemplates(PlayTimeContext& ioContext, const vek::gfx::Image& inGrey, int inThreshold) {
  mCount = 0;
  std::fill(mGrid.begin(), mGrid.end(), nullptr);
  const vek::gfx::PatchImageView colour = vek::gfx::MakePatchImageView(ioContext.mCurrentImage);
  // The patches are cut from the colour frame of the grey image's size, large enough for a patch.
  if (!inGrey.IsValid() || inGrey.GetBytesPerPixel() != 1 || colour.mPixels == nullptr ||
      colour.mWidth != int(inGrey.GetWidth()) || colour.mHeight != int(inGrey.GetHeight()) ||
      colour.mWidth < 2 * TrackPoint::kRadius + 1 || colour.mHeight < 2 * TrackPoint::kRadius + 1)
    return;

  int corners = 0;
  vek::gfx::FastCorner* list = nullptr;
  {
    vek::ProfileScope scope("Corner Detect");
    list = vek::gfx::FastDetectCorners(inGrey.GetPixels(), int(inGrey.GetWidth()), int(inGrey.GetHeight()),
                                       inGrey.GetStride(), inThreshold, &corners);
  }
  vek::ProfileScope scope("Snip templates");
  if (list == nullptr) return;
  if (size_t(corners) > mPoints.size()) {
    try {
      mPoints.resize(size_t(corners));
    } catch (const std::bad_alloc&) {
      // Without room this frame has no points; the storage is given up.
      std::vector<TrackPoint>().swap(mPoints);
      std::free(list);
      return;
    }
  }
  for (int i = 0; i < corners; ++i) {
    TrackPoint& point = mPoints[size_t(i)];
    int x = list[i].x, y = list[i].y;
    vek::gfx::SnipPatch(colour, x, y, point.mPatch, TrackPoint::kRadius);
    std::memset(point.mPatch + TrackPoint::kBytes, 0, sizeof(point.mPatch) - TrackPoint::kBytes);
    point.mX = x;
    point.mY = y;
    point.mDx = point.mDy = 0;
    point.mMatch = -1;
    point.mBestScore = INT_MAX;
    const int gx = x / mCellSize, gy = y / mCellSize;
    point.mNext = nullptr;
    if (gx < mGridWidth && gy < mGridHeight) {
      TrackPoint*& head = mGrid[size_t(gy) * size_t(mGridWidth) + size_t(gx)];
      point.mNext = head;
      head = &point;
    }
  }
  mCount = corners;
  std::free(list);
}

void ImageInfo::Match(ImageInfo& inOther) {
  if (mCount <= 0) return;
  mOther = &inOther;
  // The comparisons: each point meets the other set's points within the radius, about the other
  // set's density times the circle's area.
  const double area = double(std::max(1, mImageWidth)) * double(std::max(1, mImageHeight));
  const double comparisons =
      double(mCount) * double(inOther.mCount) * std::min(1.0, 3.14159 * double(inOther.mRadiusSquared) / area);
  const int64_t work = kComparisonWork * (int64_t(mCount) + int64_t(comparisons));
  mPointsPerClaim = vek::gfx::RowsPerClaim(work / mCount);
  // A match left to the calling thread needs one worker's proposals.
  const int workers = work < vek::gfx::kMinPooledPixels ? 1 : std::max(1, vek::WorkerPool::GetWorkerCount());
  try {
    if (mProposals.size() < size_t(workers)) mProposals.resize(size_t(workers));
    for (std::vector<uint64_t>& proposals : mProposals) proposals.assign(size_t(inOther.mCount), kNoProposal);
  } catch (const std::bad_alloc&) {
    mOther = nullptr;
    for (int i = 0; i < mCount; ++i) mPoints[size_t(i)].mMatch = -1;
    return;
  }
  mWorkerCount = 1;
  mNextPoint.store(0, std::memory_order_relaxed);
  vek::gfx::RunJobOnPool(*this, &ImageInfo::MatchJob, &mWorkerCount, work);

  // The lowest (score, index) over all workers is what one pass over the points in index order
  // leaves: lower score first, then the earlier point.
  TrackPoint* other = inOther.mPoints.data();
  for (int j = 0; j < inOther.mCount; ++j) {
    uint64_t best = Pack(other[j].mBestScore, other[j].mMatch);
    for (int t = 0; t < mWorkerCount; ++t) best = std::min(best, mProposals[size_t(t)][size_t(j)]);
    if (best == kNoProposal) continue;
    other[j].mBestScore = int32_t(best >> 32);
    other[j].mMatch = int32_t(uint32_t(best));
  }
  for (int i = 0; i < mCount; ++i) {
    TrackPoint& q = mPoints[size_t(i)];
    if (q.mMatch < 0) continue;
    const TrackPoint& r = other[q.mMatch];
    if (r.mMatch != i || r.mBestScore > kWorstMatch) {
      q.mMatch = -1;
      continue;
    }
    q.mDx = q.mX - r.mX;
    q.mDy = q.mY - r.mY;
  }
  mOther = nullptr;
}

void ImageInfo::MatchJob(int inWorker) {
  const ImageInfo& a = *mOther;
  std::vector<uint64_t>& proposals = mProposals[size_t(inWorker)];
  const TrackPoint* base = a.mPoints.data();
  vek::gfx::ForEachClaimedRow(mNextPoint, mCount, mPointsPerClaim, [&](int32_t i) {
    TrackPoint& q = mPoints[size_t(i)];
    const int x0 = std::max(0, (q.mX - a.mRadius) / a.mCellSize);
    const int x1 = std::min(a.mGridWidth, (q.mX + a.mCellSize + a.mRadius - 1) / a.mCellSize);
    const int y0 = std::max(0, (q.mY - a.mRadius) / a.mCellSize);
    const int y1 = std::min(a.mGridHeight, (q.mY + a.mCellSize + a.mRadius - 1) / a.mCellSize);
    int best = INT_MAX;
    int32_t match = -1;
    for (int gy = y0; gy < y1; ++gy) {
      for (int gx = x0; gx < x1; ++gx) {
        for (const TrackPoint* p = a.mGrid[size_t(gy) * size_t(a.mGridWidth) + size_t(gx)]; p; p = p->mNext) {
          const int dx = p->mX - q.mX, dy = p->mY - q.mY;
          if (dx * dx + dy * dy >= a.mRadiusSquared) continue;
          const int s = vek::gfx::PatchSAD(p->mPatch, q.mPatch, TrackPoint::kBytes, TrackPoint::kBlocks);
          const int32_t index = int32_t(p - base);
          if (s < best) {
            best = s;
            match = index;
          }
          uint64_t& proposal = proposals[size_t(index)];
          proposal = std::min(proposal, Pack(s, int32_t(i)));
        }
      }
    }
    q.mMatch = match;
  });
}

void ImageInfo::TakeOver(ImageInfo& ioOther) {
  mPoints.swap(ioOther.mPoints);
  mCount = ioOther.mCount;
  mGrid.swap(ioOther.mGrid);
  std::swap(mGridWidth, ioOther.mGridWidth);
  std::swap(mGridHeight, ioOther.mGridHeight);
  std::swap(mCellSize, ioOther.mCellSize);
  ioOther.mCount = 0;
  // The other set's grid may point into the storage it no longer holds.
  std::fill(ioOther.mGrid.begin(), ioOther.mGrid.end(), nullptr);
}

}  // namespace lumora
