#include "unit_webcam_service/playtime/motion/points/TrackRecord.h"

#include <thread>

namespace vek::gfx {

TrackRecord::TrackRecord(const TrackRecord& inOther) { *this = inOther; }

TrackRecord& TrackRecord::operator=(const TrackRecord& inOther) {
  mLabel = inOther.mLabel;
  mDx = inOther.mDx;
  mDy = inOther.mDy;
  mLastFrame = inOther.mLastFrame;
  mAge = inOther.mAge;
  mState = inOther.mState;
  mMatchLock.store(inOther.mMatchLock.load(std::memory_order_relaxed), std::memory_order_relaxed);
  mBestMatchScore.store(inOther.mBestMatchScore.load(std::memory_order_relaxed), std::memory_order_relaxed);
  mBestMatchPoint = inOther.mBestMatchPoint;
  mPoint = inOther.mPoint;
  mNext = inOther.mNext;
  return *this;
}

void TrackRecord::LockMatch(int inPointIndex) {
  for (int spins = 0;; ++spins) {
    int32_t expected = kUnlocked;
    if (mMatchLock.compare_exchange_weak(expected, inPointIndex, std::memory_order_acquire, std::memory_order_relaxed))
      return;
    // The holder only compares and stores two fields; let it run when it was preempted.
    if (spins >= 64) std::this_thread::yield();
  }
}

}  // namespace vek::gfx
