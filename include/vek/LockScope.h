// What AutoLock and AutoUnlock share: a lock and whether this scope holds it. Lock takes it when
// not held, Unlock gives it back when held, so either may be called early without unbalancing it.
#pragma once

#include "vek/Lockable.h"

namespace vek {

class LockScope : public Lockable {
public:
  LockScope(const LockScope&) = delete;
  LockScope& operator=(const LockScope&) = delete;

  void Lock() override {
    if (!mHeld) {
      mLock.Lock();
      mHeld = true;
    }
  }
  void Unlock() override {
    if (mHeld) {
      mLock.Unlock();
      mHeld = false;
    }
  }

protected:
  LockScope(Lockable& inLock, bool inHeld) : mHeld(inHeld), mLock(inLock) {}
  ~LockScope() override = default;

private:
  bool mHeld;
  Lockable& mLock;
};

}  // namespace vek
