// The motion groups of the point tracker: fitting, reassigning the live tracks to the group that
// explains them best, and forming new groups from unassigned tracks with a common motion and place.
#include "unit_webcam_service/playtime/motion/points/FeaturePoint.h"
#include "unit_webcam_service/playtime/motion/points/Tracker.h"

#include <algorithm>
#include <cmath>

namespace vek::gfx {

namespace {

// The 3 x 3 vote around a histogram cell: 3 at the cell, 2 at its sides, 1 at its corners.
void Vote(std::vector<int>& ioCells, int inWidth, int inHeight, int inColumn, int inRow) {
  for (int dr = -1; dr <= 1; ++dr) {
    for (int dc = -1; dc <= 1; ++dc) {
      const int row = inRow + dr, column = inColumn + dc;
      if (row < 0 || row >= inHeight || column < 0 || column >= inWidth) continue;
      ioCells[size_t(row) * size_t(inWidth) + size_t(column)] += 3 - std::abs(dr) - std::abs(dc);
    }
  }
}

// The first cell in row-major order with the largest count.
size_t Peak(const std::vector<int>& inCells) {
  return size_t(std::max_element(inCells.begin(), inCells.end()) - inCells.begin());
}

// A histogram cell index from a float sum, truncated; far values land outside every histogram.
int CellIndex(float inValue) { return int(std::clamp(inValue, -1e9f, 1e9f)); }

}  // namespace

bool Tracker::FitGroup(MotionGroup& ioGroup, const std::vector<TrackRecord*>& inMembers) const {
  double w = 0.0, sx = 0.0, sy = 0.0, sdx = 0.0, sdy = 0.0;
  int counted = 0;
  for (const TrackRecord* track : inMembers) {
    if (track->mAge <= 0) continue;
    const double weight = double(track->mAge);
    ++counted;
    w += weight;
    sx += weight * track->mPoint->mX;
    sy += weight * track->mPoint->mY;
    sdx += weight * track->mDx;
    sdy += weight * track->mDy;
  }
  if (counted < 3) return false;
  const double mx = sx / w, my = sy / w, mdx = sdx / w, mdy = sdy / w;
  double vx = 0.0, vy = 0.0, vdx = 0.0, vdy = 0.0;
  for (const TrackRecord* track : inMembers) {
    if (track->mAge <= 0) continue;
    const double weight = double(track->mAge);
    const double ex = track->mPoint->mX - mx, ey = track->mPoint->mY - my;
    const double edx = track->mDx - mdx, edy = track->mDy - mdy;
    vx += weight * ex * ex;
    vy += weight * ey * ey;
    vdx += weight * edx * edx;
    vdy += weight * edy * edy;
  }
  const double spreadX = 3.0 * std::sqrt(vx / w) + 1.0, spreadY = 3.0 * std::sqrt(vy / w) + 1.0;
  const double spreadDx = std::min(2.0, 3.0 * std::sqrt(vdx / w) + 0.25);
  const double spreadDy = std::min(2.0, 3.0 * std::sqrt(vdy / w) + 0.25);
  ioGroup.mMeanX = mx;
  ioGroup.mMeanY = my;
  ioGroup.mMeanDx = mdx;
  ioGroup.mMeanDy = mdy;
  ioGroup.mInverseSpreadX = 1.0 / spreadX;
  ioGroup.mInverseSpreadY = 1.0 / spreadY;
  ioGroup.mInverseSpreadDx = 1.0 / spreadDx;
  ioGroup.mInverseSpreadDy = 1.0 / spreadDy;
  ioGroup.mNormaliser = 1.0 / (spreadX * spreadY * spreadDx * spreadDy);
  return true;
}

void Tracker::RefitGroups(std::vector<std::vector<TrackRecord*>>& ioLists, std::vector<TrackRecord*>& ioUnassigned) {
  size_t i = 0;
  for (size_t j = 0; j < ioLists.size(); ++j) {
    if (i < mGroups.size() && FitGroup(mGroups[i], ioLists[j])) {
      if (i != j)
        for (TrackRecord* track : ioLists[j]) track->mLabel = int32_t(i);
      ++i;
    } else {
      if (i < mGroups.size()) mGroups.erase(mGroups.begin() + ptrdiff_t(i));
      for (TrackRecord* track : ioLists[j]) {
        track->mLabel = -1;
        ioUnassigned.push_back(track);
      }
    }
  }
}

bool Tracker::FindNewGroup(const std::vector<TrackRecord*>& inUnassigned, int inLabel, int inGridWidth,
                           int inGridHeight, int inCellSize, MotionGroup& outGroup) {
  const int d = std::max(1, inGridWidth * inCellSize / 10), side = 2 * d + 1;
  std::vector<int> motions(size_t(side) * size_t(side), 0);
  for (const TrackRecord* track : inUnassigned)
    Vote(motions, side, side, CellIndex(float(d) + track->mDx), CellIndex(float(d) + track->mDy));
  const size_t peak = Peak(motions);
  const double mdx = double(peak % size_t(side)) + 0.5 - d, mdy = double(peak / size_t(side)) + 0.5 - d;

  std::vector<TrackRecord*> inliers;
  std::vector<int> places(size_t(std::max(0, inGridWidth)) * size_t(std::max(0, inGridHeight)), 0);
  for (TrackRecord* track : inUnassigned) {
    const double ex = track->mDx - mdx, ey = track->mDy - mdy;
    if (ex * ex + ey * ey > 4.5) continue;
    inliers.push_back(track);
    Vote(places, inGridWidth, inGridHeight, CellIndex(track->mPoint->mX / float(inCellSize)),
         CellIndex(track->mPoint->mY / float(inCellSize)));
  }
  if (inliers.size() < 10 || places.empty()) return false;

  const size_t densest = Peak(places);
  const double cx = (double(densest % size_t(inGridWidth)) + 0.5) * inCellSize;
  const double cy = (double(densest / size_t(inGridWidth)) + 0.5) * inCellSize;
  const double limit = 10.0 * double(inCellSize) * double(inCellSize);
  std::vector<TrackRecord*> members;
  size_t near = 0;
  for (TrackRecord* track : inliers) {
    const double ex = track->mPoint->mX - cx, ey = track->mPoint->mY - cy, e = ex * ex + ey * ey;
    if (e > limit) continue;
    ++near;
    if (e < limit) members.push_back(track);
  }
  if (near < 4) return false;
  for (TrackRecord* track : members) track->mLabel = inLabel;
  if (!FitGroup(outGroup, members)) {
    for (TrackRecord* track : members) track->mLabel = -1;
    return false;
  }
  return true;
}

int Tracker::NextGroupId() const {
  for (int id = 0;; ++id) {
    const bool used =
        std::any_of(mGroups.begin(), mGroups.end(), [id](const MotionGroup& inGroup) { return inGroup.mId == id; });
    if (!used) return id;
  }
}

void Tracker::UpdateGroups() {
  std::vector<TrackRecord*> live;
  for (TrackRecord& track : mTracks) {
    if (track.mState == TrackRecord::kTracked && track.mLastFrame == mFrame)
      live.push_back(&track);
    else
      track.mLabel = -1;
  }
  std::vector<std::vector<TrackRecord*>> lists(mGroups.size());
  std::vector<TrackRecord*> unassigned;
  for (TrackRecord* track : live)
    if (track->mLabel >= 0 && size_t(track->mLabel) < lists.size()) lists[size_t(track->mLabel)].push_back(track);
  RefitGroups(lists, unassigned);

  for (int pass = 0; pass < 3; ++pass) {
    lists.assign(mGroups.size(), {});
    unassigned.clear();
    bool changed = false;
    for (TrackRecord* track : live) {
      const double x = track->mPoint->mX, y = track->mPoint->mY, dx = track->mDx, dy = track->mDy;
      int choice = -1;
      double best = kMinLikelihood;
      for (size_t k = 0; k < mGroups.size(); ++k) {
        const MotionGroup& group = mGroups[k];
        const double u = (x - group.mMeanX) * group.mInverseSpreadX, v = (y - group.mMeanY) * group.mInverseSpreadY;
        const double s = (dx - group.mMeanDx) * group.mInverseSpreadDx;
        const double t = (dy - group.mMeanDy) * group.mInverseSpreadDy;
        double likelihood = std::exp(-(u * u + v * v + s * s + t * t)) * group.mNormaliser;
        // A track stays with its group when another explains it only about as well.
        if (int(k) == track->mLabel) likelihood *= 4.0;
        if (likelihood > best) {
          best = likelihood;
          choice = int(k);
        }
      }
      if (choice != track->mLabel) changed = true;
      track->mLabel = choice;
      if (choice >= 0)
        lists[size_t(choice)].push_back(track);
      else
        unassigned.push_back(track);
    }
    if (changed) RefitGroups(lists, unassigned);
    MotionGroup group;
    if (FindNewGroup(unassigned, int(mGroups.size()), mGridWidth, mGridHeight, mCellSize, group)) {
      group.mId = NextGroupId();
      mGroups.push_back(group);
      changed = true;
    }
    if (!changed) break;
  }
  for (TrackRecord* track : unassigned) track->mLastFrame = mFrame - 1;
}

}  // namespace vek::gfx
