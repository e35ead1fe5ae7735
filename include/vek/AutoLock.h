// Holds a lock for the length of a block. Unlock releases early; a later Lock takes it again, and
// the end of the scope releases it only when it is held.
#pragma once

#include "vek/LockScope.h"

namespace vek {

class AutoLock : public LockScope {
public:
  explicit AutoLock(Lockable& inLock) : LockScope(inLock, false) { Lock(); }
  ~AutoLock() override { Unlock(); }
};

}  // namespace vek
