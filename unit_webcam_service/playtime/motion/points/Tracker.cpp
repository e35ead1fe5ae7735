#include "unit_webcam_service/playtime/motion/points/Tracker.h"

#include "unit_webcam_service/gfx/filters/FilterSourceFactory.h"
#include "unit_webcam_service/gfx/image/PoolJob.h"
#include "unit_webcam_service/gfx/source/ImageImageSource.h"
#include "unit_webcam_service/gfx/source/ImageSourceRender.h"
#include "unit_webcam_service/playtime/motion/points/FeaturePoint.h"
#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"

#include <algorithm>
#include <new>

namespace vek::gfx {

namespace {

constexpr double kNoScore = 1e39;
// A point's descriptor against a track's (36 floats, stopping once past the second best): some
// 43 ns on one thread at 160x120, 128 light pixels' work.
constexpr int64_t kComparisonWork = 128;

// A histogram position: truncated, and kept finite and in int range before the clamp to the image.
int HistogramIndex(double inValue) { return int(std::clamp(inValue, -1e9, 1e9)); }

double SquaredDistance(const FeaturePoint& inA, const FeaturePoint& inB) {
  const double dx = double(inA.mX) - double(inB.mX), dy = double(inA.mY) - double(inB.mY);
  return dx * dx + dy * dy;
}

}  // namespace

Tracker::Tracker(int inWidth, int inHeight) : mWidth(std::max(0, inWidth)), mHeight(std::max(0, inHeight)) {
  mCellSize = std::max(1, std::max(mWidth, mHeight) / 20);
  mGridWidth = (mWidth + mCellSize - 1) / mCellSize;
  mGridHeight = (mHeight + mCellSize - 1) / mCellSize;
  mGrid.assign(size_t(mGridWidth) * size_t(mGridHeight), nullptr);
}

Tracker::~Tracker() {
  for (TrackRecord& track : mTracks) delete track.mPoint;
}

std::unique_ptr<PointTracker> CreateTracker(int inWidth, int inHeight) {
  try {
    return std::make_unique<Tracker>(inWidth, inHeight);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void Tracker::GetPoints(std::vector<FeaturePoint*>& outPoints) {
  outPoints.clear();
  for (TrackRecord& track : mTracks)
    if (track.mState != TrackRecord::kFree) outPoints.push_back(track.mPoint);
}

void Tracker::GetTracks(std::vector<TrackInfo>& outInfos, std::vector<int32_t>& outEnded) {
  outInfos.clear();
  for (size_t i = 0; i < mTracks.size(); ++i) {
    const TrackRecord& track = mTracks[i];
    if (track.mState != TrackRecord::kTracked || track.mLastFrame != mFrame) continue;
    TrackInfo info;
    info.mX = track.mPoint->mX;
    info.mY = track.mPoint->mY;
    info.mDx = track.mDx;
    info.mDy = track.mDy;
    info.mGroupId = track.mLabel >= 0 && size_t(track.mLabel) < mGroups.size() ? mGroups[size_t(track.mLabel)].mId : -1;
    info.mTrackIndex = int32_t(i);
    info.mScale = float(track.mPoint->GetScale());
    outInfos.push_back(info);
  }
  outEnded = mEnded;
}

void Tracker::UpdateTrack(TrackRecord& ioTrack, FeaturePoint* inPoint) {
  const float frames = float(mFrame - ioTrack.mLastFrame);
  ioTrack.mDx = (inPoint->mX - ioTrack.mPoint->mX) / frames;
  ioTrack.mDy = (inPoint->mY - ioTrack.mPoint->mY) / frames;
  ioTrack.mLastFrame = mFrame;
  ioTrack.mState = TrackRecord::kTracked;
  delete ioTrack.mPoint;
  ioTrack.mAge += 1;
  ioTrack.mPoint = inPoint;
}

void Tracker::AddFrame(std::vector<FeaturePoint*>& ioTracked, std::vector<FeaturePoint*>& ioFound) {
  ProfileScope scope("AddFrame");
  ++mFrame;
  mFrameMotions.clear();
  std::vector<FeaturePoint*> unmatched;
  if (!ioTracked.empty()) {
    unmatched.swap(ioFound);
    size_t k = 0;
    for (TrackRecord& track : mTracks) {
      if (track.mState == TrackRecord::kFree) continue;
      FeaturePoint* point = k < ioTracked.size() ? ioTracked[k] : nullptr;
      ++k;
      if (point) {
        UpdateTrack(track, point);
        mFrameMotions.emplace_back(track.mDx, track.mDy);
      } else {
        track.mLabel = -1;
      }
    }
    // Entries beyond the tracks (a source that answered for another list) are not ours to keep.
    for (; k < ioTracked.size(); ++k) delete ioTracked[k];
    ioTracked.clear();
  } else {
    MatchFound(ioFound, unmatched);
  }
  ioFound.clear();
  EndTracks();
  UpdateGroups();
  AddTracks(unmatched);
}

void Tracker::EndTracks() {
  mFreeSlots.insert(mFreeSlots.end(), mEnded.begin(), mEnded.end());
  mEnded.clear();
  for (size_t i = 0; i < mTracks.size(); ++i) {
    TrackRecord& track = mTracks[i];
    const bool ends = track.mState == TrackRecord::kNew ||
                      (track.mState == TrackRecord::kTracked && track.mLastFrame < mFrame);
    if (!ends) continue;
    mEnded.push_back(int32_t(i));
    delete track.mPoint;
    track.mPoint = nullptr;
    track.mState = TrackRecord::kFree;
    track.mLastFrame = -1;
  }
}

void Tracker::RebuildGrid() {
  std::fill(mGrid.begin(), mGrid.end(), nullptr);
  for (TrackRecord& track : mTracks) {
    track.mNext = nullptr;
    if (track.mState == TrackRecord::kFree) continue;
    track.mMatchLock.store(TrackRecord::kUnlocked, std::memory_order_relaxed);
    track.mBestMatchScore.store(kNoScore, std::memory_order_relaxed);
    track.mBestMatchPoint = nullptr;
    Link(track);
  }
}

void Tracker::Link(TrackRecord& ioTrack) {
  const int x = int(ioTrack.mPoint->mX), y = int(ioTrack.mPoint->mY);
  if (x < 0 || y < 0) return;
  const int column = x / mCellSize, row = y / mCellSize;
  if (column >= mGridWidth || row >= mGridHeight) return;
  TrackRecord*& head = mGrid[size_t(row) * size_t(mGridWidth) + size_t(column)];
  ioTrack.mNext = head;
  head = &ioTrack;
}

void Tracker::CellRange(float inX, float inY, double inRadius, int& outX0, int& outX1, int& outY0, int& outY1) const {
  outX0 = std::max(0, int(inX - inRadius) / mCellSize);
  outX1 = std::min(mGridWidth - 1, int(inX + inRadius + 1) / mCellSize);
  outY0 = std::max(0, int(inY - inRadius) / mCellSize);
  outY1 = std::min(mGridHeight - 1, int(inY + inRadius + 1) / mCellSize);
}

void Tracker::MatchFound(std::vector<FeaturePoint*>& ioFound, std::vector<FeaturePoint*>& outUnmatched) {
  RebuildGrid();
  mMatchResults.assign(ioFound.size(), nullptr);
  if (!ioFound.empty()) {
    mMatching = &ioFound;
    // Each point meets the tracks within the radius, about the tracks' density times the
    // circle's area.
    const double r = MatchRadius(), area = double(std::max(1, mWidth)) * double(std::max(1, mHeight));
    const double comparisons = double(ioFound.size()) * double(mTracks.size()) * std::min(1.0, 3.14159 * r * r / area);
    const int64_t work = kComparisonWork * (int64_t(ioFound.size()) + int64_t(comparisons));
    mPointsPerClaim = size_t(RowsPerClaim(work / int64_t(ioFound.size())));
    mNextPoint.store(0, std::memory_order_relaxed);
    RunJobOnPool(*this, &Tracker::MatchPoints, nullptr, work);
    mMatching = nullptr;
  }
  for (size_t p = 0; p < ioFound.size(); ++p) {
    TrackRecord* track = mMatchResults[p];
    if (track && track->mBestMatchPoint == ioFound[p])
      UpdateTrack(*track, ioFound[p]);
    else
      outUnmatched.push_back(ioFound[p]);
  }
}

int Tracker::MatchRadius() const { return mWidth / 10 >= 2 ? mWidth / 10 : 1; }

void Tracker::MatchPoints(int) {
  const std::vector<FeaturePoint*>& found = *mMatching;
  const int r = MatchRadius();
  const double r2 = double(r) * double(r);
  ForEachClaimedRow(mNextPoint, found.size(), mPointsPerClaim, [&](size_t p) {
    const FeaturePoint& point = *found[p];
    int x0, x1, y0, y1;
    CellRange(point.mX, point.mY, r, x0, x1, y0, y1);
    double best = kNoScore, second = kNoScore;
    TrackRecord *bestTrack = nullptr, *secondTrack = nullptr;
    for (int row = y0; row <= y1; ++row) {
      for (int column = x0; column <= x1; ++column) {
        for (TrackRecord* track = mGrid[size_t(row) * size_t(mGridWidth) + size_t(column)]; track;
             track = track->mNext) {
          if (!(SquaredDistance(point, *track->mPoint) < r2)) continue;
          if (!point.Match(*track->mPoint, second)) continue;
          secondTrack = track;
          if (second < best) {
            std::swap(best, second);
            std::swap(bestTrack, secondTrack);
          }
        }
      }
    }
    TrackRecord* result = nullptr;
    if (bestTrack && best < 0.99 * second && best < bestTrack->mBestMatchScore.load(std::memory_order_relaxed)) {
      bestTrack->LockMatch(int(p));
      if (best < bestTrack->mBestMatchScore.load(std::memory_order_relaxed)) {
        bestTrack->mBestMatchScore.store(best, std::memory_order_relaxed);
        bestTrack->mBestMatchPoint = found[p];
        result = bestTrack;
      }
      bestTrack->UnlockMatch();
    }
    mMatchResults[p] = result;
  });
}

void Tracker::AddTracks(std::vector<FeaturePoint*>& ioUnmatched) {
  int active = int(mTracks.size()) - int(mEnded.size()) - int(mFreeSlots.size());
  if (ioUnmatched.empty() || active >= kMaxActiveTracks) {
    for (FeaturePoint* point : ioUnmatched) delete point;
    ioUnmatched.clear();
    return;
  }
  // The grid links into the array: it must not move while tracks are linked.
  if (ioUnmatched.size() > mFreeSlots.size()) {
    try {
      mTracks.reserve(mTracks.size() + ioUnmatched.size() - mFreeSlots.size());
    } catch (const std::bad_alloc&) {
      for (FeaturePoint* point : ioUnmatched) delete point;
      ioUnmatched.clear();
      return;
    }
  }
  RebuildGrid();
  // Ties keep the source's order, so the result does not depend on the sort.
  std::stable_sort(ioUnmatched.begin(), ioUnmatched.end(),
                   [](const FeaturePoint* inA, const FeaturePoint* inB) { return inA->IsStrongerThan(*inB); });
  const double r = mCellSize * 0.25, r2 = r * r;
  for (FeaturePoint* point : ioUnmatched) {
    const bool inside = point->mX >= 0.0f && point->mY >= 0.0f && point->mX < float(mWidth) && point->mY < float(mHeight);
    bool free = inside && active < kMaxActiveTracks;
    if (free) {
      int x0, x1, y0, y1;
      CellRange(point->mX, point->mY, r, x0, x1, y0, y1);
      for (int row = y0; free && row <= y1; ++row)
        for (int column = x0; free && column <= x1; ++column)
          for (TrackRecord* track = mGrid[size_t(row) * size_t(mGridWidth) + size_t(column)]; free && track;
               track = track->mNext)
            free = !(SquaredDistance(*point, *track->mPoint) < r2);
    }
    if (!free) {
      delete point;
      continue;
    }
    TrackRecord* track;
    if (!mFreeSlots.empty()) {
      track = &mTracks[size_t(mFreeSlots.back())];
      mFreeSlots.pop_back();
    } else {
      mTracks.emplace_back();
      track = &mTracks.back();
    }
    track->mLabel = -1;
    track->mLastFrame = mFrame;
    track->mPoint = point;
    track->mAge = 0;
    track->mState = TrackRecord::kNew;
    track->mNext = nullptr;
    Link(*track);
    ++active;
  }
  ioUnmatched.clear();
}

void Tracker::DrawMotionHistogram(const Image&, Image& ioOut) {
  ioOut.Clear();
  if (mFrameMotions.empty() || mWidth <= 0 || mHeight <= 0) return;
  Image histogram(uint32_t(mWidth), uint32_t(mHeight), PixelFormat_Float32);
  if (!histogram.IsValid()) return;
  histogram.Clear();
  const int m = std::max(1, mHeight / 42);
  const float weight = float((2 * m + 1) * (2 * m + 1)) * 10.0f / float(mFrameMotions.size());
  for (const auto& [dx, dy] : mFrameMotions) {
    const int column = std::clamp(HistogramIndex(double(dx) * mHeight / 21.0) + mWidth / 2, 0, mWidth - 1);
    const int row = std::clamp(HistogramIndex(double(dy) * mHeight / 21.0) + mHeight / 2, 0, mHeight - 1);
    reinterpret_cast<float*>(histogram.GetWritableRow(row))[column] += weight;
  }
  if (mHeight / 42 > 1) {
    ImageSourcePtr source = MakeImageSource(histogram);
    if (source) source = CreateFilterSource(std::move(source), FilterWindow{-m, -m, m, m}, 2);
    if (source) histogram = RenderToImage(std::move(source), false);
  }
  histogram.CopyRegion(ioOut, 0, 0, 0, 1);
}

}  // namespace vek::gfx
