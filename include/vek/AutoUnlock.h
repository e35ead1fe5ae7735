// Gives back a lock that the enclosing block holds, for a nested block that must call out without
// it (a callback, a blocking wait); the end of the scope takes it again unless Lock already did.
#pragma once

#include "vek/Lockable.h"

namespace vek {

class AutoUnlock : public Lockable {
public:
  explicit AutoUnlock(Lockable& inLock) : mHeld(true), mLock(inLock) { Unlock(); }
  ~AutoUnlock() override { Lock(); }
  AutoUnlock(const AutoUnlock&) = delete;
  AutoUnlock& operator=(const AutoUnlock&) = delete;

  // Takes the lock back early.
  void Lock() override {
    if (!mHeld) {
      mLock.Lock();
      mHeld = true;
    }
  }
  // Releases once more, only after an early Lock.
  void Unlock() override {
    if (mHeld) {
      mLock.Unlock();
      mHeld = false;
    }
  }

private:
  bool mHeld;
  Lockable& mLock;
};

}  // namespace vek
