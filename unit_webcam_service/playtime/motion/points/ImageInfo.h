// The corners of one frame for the point-track motion stage: each corner with its 11 x 11 colour
// patch, filed in a grid of cells so that the corners near a position are found quickly. Matching
// pairs each corner of this frame with the most similar corner of the other frame within a radius
// and keeps only pairs that chose each other.
#pragma once

#include "unit_webcam_service/playtime/motion/points/PatchSAD.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace vek::gfx {
class Image;
}

namespace lumora {

class PlayTimeContext;

// One corner. Records are 16-byte aligned; the patch is padded to 23 whole 16-byte blocks.
struct alignas(16) TrackPoint {
  static constexpr int kRadius = 5;
  static constexpr int kBytes = 363;
  static constexpr int kBlocks = 23;

  // 11 x 11 pixels of 3 bytes, row after row, then 5 zero bytes.
  uint8_t mPatch[16 * kBlocks];
  // The lowest patch difference of a point of the other set that chose this point (INT_MAX when
  // none), and that point's index (-1 for none). For a point of the matched set: its match.
  int32_t mBestScore = 0;
  int32_t mMatch = -1;
  TrackPoint* mNext = nullptr;
  // The corner, moved inward so that the patch fits.
  int32_t mX = 0;
  int32_t mY = 0;
  // Motion from the matched point of the other set.
  int32_t mDx = 0;
  int32_t mDy = 0;
};

class ImageInfo {
public:
  // Pairs whose patches differ by more than this (6 per byte) are no match.
  static constexpr int32_t kWorstMatch = 2178;

  // The radius is a twentieth of the larger side (at least 1), the cells half the radius.
  void Init(int inWidth, int inHeight);
  // The FAST corners of the grey image (8-bit, the size of Init) at the threshold, each with its
  // patch of the context's current input image (3 bytes per pixel, the same size).
  void SnipTemplates(PlayTimeContext& ioContext, const vek::gfx::Image& inGrey, int inThreshold);
  // Every point of this set takes the index of its best point in inOther or -1; pairs that did not
  // choose each other, or differ by more than kWorstMatch, are dropped. inOther's points must have
  // best score INT_MAX and match -1 on entry; they receive the lowest score of the points that
  // chose them and the first such point (in index order) among those with that score.
  void Match(ImageInfo& inOther);
  // The worker job of Match: claims this set's points a few at a time until none are left.
  void MatchJob(int inWorker);
  // This set takes the other set's points, grid and cells; the other keeps this set's point
  // storage, with no points.
  void TakeOver(ImageInfo& ioOther);

  int32_t GetCount() const { return mCount; }
  TrackPoint* GetPoints() { return mPoints.data(); }
  const TrackPoint* GetPoints() const { return mPoints.data(); }
  int32_t GetRadius() const { return mRadius; }
  int32_t GetRadiusSquared() const { return mRadiusSquared; }
  int32_t GetCellSize() const { return mCellSize; }

private:
  int32_t mCellSize = 1;
  int32_t mRadiusSquared = 1;
  int32_t mRadius = 1;
  // The head of each cell's list, row after row.
  std::vector<TrackPoint*> mGrid;
  int32_t mGridWidth = 0;
  int32_t mGridHeight = 0;
  ImageInfo* mOther = nullptr;
  int32_t mWorkerCount = 1;
  std::atomic<int32_t> mNextPoint{0};
  int32_t mPointsPerClaim = 1;
  int32_t mImageWidth = 0;
  int32_t mImageHeight = 0;
  std::vector<TrackPoint> mPoints;
  int32_t mCount = 0;
  // Per worker, for each point of the other set: the lowest (score, index) proposed to it, packed
  // score high, index low.
  std::vector<std::vector<uint64_t>> mProposals;
};

}  // namespace lumora
