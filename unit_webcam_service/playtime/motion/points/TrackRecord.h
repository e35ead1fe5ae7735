// One track of the point tracker. Records live in a growable array and keep their index for life;
// a free record waits in the free list for reuse. While the matching jobs run, several workers may
// offer a track their point: the best offer is kept under the track's own match lock.
#pragma once

#include <atomic>
#include <cstdint>

namespace vek::gfx {

class FeaturePoint;

struct TrackRecord {
  static constexpr int kNew = 0;
  static constexpr int kTracked = 1;
  static constexpr int kFree = 2;
  static constexpr int kUnlocked = -1;

  TrackRecord() = default;
  // Records are copied only while no job runs (the array grows on the calling thread).
  TrackRecord(const TrackRecord& inOther);
  TrackRecord& operator=(const TrackRecord& inOther);

  // Spins until the lock passes from unlocked to the found point's index.
  void LockMatch(int inPointIndex);
  void UnlockMatch() { mMatchLock.store(kUnlocked, std::memory_order_release); }

  // Index of the motion group, -1 for none.
  int32_t mLabel = -1;
  // Pixels per frame at the last update.
  float mDx = 0.0f;
  float mDy = 0.0f;
  // Frame counter at the last update; -1 when free.
  int32_t mLastFrame = -1;
  // Updates since the track was made.
  int32_t mAge = 0;
  int32_t mState = kFree;
  std::atomic<int32_t> mMatchLock{kUnlocked};
  // The lowest score offered in this frame's matching; read before locking as a quick refusal.
  std::atomic<double> mBestMatchScore{1e39};
  // The found point holding the best offer (not owned); written under the lock only.
  FeaturePoint* mBestMatchPoint = nullptr;
  // Owned; null when free.
  FeaturePoint* mPoint = nullptr;
  // The next track of the same grid cell.
  TrackRecord* mNext = nullptr;
};

}  // namespace vek::gfx
