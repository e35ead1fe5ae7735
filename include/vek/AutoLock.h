// Holds a lock for the length of a block. Unlock releases early; a later Lock takes it again, and
// the end of the scope releases it only when it is held.
#pragma once

#include "vek/Lockable.h"

namespace vek {

class AutoLock : public Lockable {
public:
  explicit AutoLock(Lockable& inLock) : mLock(inLock) { Lock(); }
  ~AutoLock() override { Unlock(); }
  AutoLock(const AutoLock&) = delete;
  AutoLock& operator=(const AutoLock&) = delete;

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

private:
  bool mHeld = false;
  Lockable& mLock;
};

}  // namespace vek
