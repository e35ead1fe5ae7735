// The point tracker. Tracks are found through a coarse grid of cells of a twentieth of the larger
// frame side; records are reused through a free list; at most 5000 tracks are active. With a point
// source that finds the tracks' points again, tracks follow its answers; otherwise the tracker
// matches the new points to its tracks itself, on the worker pool. After the update the live
// tracks are sorted into motion groups, and new tracks start from new points away from the others.
#pragma once

#include "unit_webcam_service/playtime/motion/points/MotionGroup.h"
#include "unit_webcam_service/playtime/motion/points/PointTracker.h"
#include "unit_webcam_service/playtime/motion/points/TrackRecord.h"

#include <atomic>
#include <cstddef>
#include <utility>
#include <vector>

namespace vek::gfx {

class Tracker : public PointTracker {
public:
  static constexpr int kMaxActiveTracks = 5000;
  // Below this likelihood a track joins no group.
  static constexpr double kMinLikelihood = 2.5e-7;

  Tracker(int inWidth, int inHeight);
  ~Tracker() override;
  Tracker(const Tracker&) = delete;
  Tracker& operator=(const Tracker&) = delete;

  void AddFrame(std::vector<FeaturePoint*>& ioTracked, std::vector<FeaturePoint*>& ioFound) override;
  void GetPoints(std::vector<FeaturePoint*>& outPoints) override;
  void GetTracks(std::vector<TrackInfo>& outInfos, std::vector<int32_t>& outEnded) override;
  void DrawMotionHistogram(const Image& inFrame, Image& ioOut) override;

  // Motion groups (run inside AddFrame; public for inspection).
  void UpdateGroups();
  // Age-weighted means and spreads of the members; false with fewer than 3 members of age > 0.
  bool FitGroup(MotionGroup& ioGroup, const std::vector<TrackRecord*>& inMembers) const;
  void RefitGroups(std::vector<std::vector<TrackRecord*>>& ioLists, std::vector<TrackRecord*>& ioUnassigned);
  bool FindNewGroup(const std::vector<TrackRecord*>& inUnassigned, int inLabel, int inGridWidth, int inGridHeight,
                    int inCellSize, MotionGroup& outGroup);
  int NextGroupId() const;

  int GetCellSize() const { return mCellSize; }
  int GetGridWidth() const { return mGridWidth; }
  int GetGridHeight() const { return mGridHeight; }
  int GetFrameCounter() const { return mFrame; }
  std::vector<TrackRecord>& GetTrackRecords() { return mTracks; }
  std::vector<MotionGroup>& GetGroups() { return mGroups; }
  const std::vector<std::pair<float, float>>& GetFrameMotions() const { return mFrameMotions; }

  // One matching routine: claims found points a few at a time until none are left.
  void MatchPoints(int inWorker);

private:
  void MatchFound(std::vector<FeaturePoint*>& ioFound, std::vector<FeaturePoint*>& outUnmatched);
  void UpdateTrack(TrackRecord& ioTrack, FeaturePoint* inPoint);
  void EndTracks();
  void AddTracks(std::vector<FeaturePoint*>& ioUnmatched);
  void RebuildGrid();
  void Link(TrackRecord& ioTrack);
  // The grid cells within inRadius of (x, y): columns and rows, inclusive.
  void CellRange(float inX, float inY, double inRadius, int& outX0, int& outX1, int& outY0, int& outY1) const;
  // The distance within which a found point looks for its track: a tenth of the width, at least 1.
  int MatchRadius() const;

  std::vector<FeaturePoint*>* mMatching = nullptr;
  std::vector<TrackRecord*> mMatchResults;
  std::atomic<size_t> mNextPoint{0};
  size_t mPointsPerClaim = 1;
  int mCellSize = 1;
  std::vector<TrackRecord*> mGrid;
  int mGridWidth = 0;
  int mGridHeight = 0;
  int mFrame = 0;
  int mWidth = 0;
  int mHeight = 0;
  std::vector<std::pair<float, float>> mFrameMotions;
  std::vector<int32_t> mFreeSlots;
  std::vector<int32_t> mEnded;
  std::vector<TrackRecord> mTracks;
  std::vector<MotionGroup> mGroups;
};

}  // namespace vek::gfx
