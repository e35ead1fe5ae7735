// Gives back a lock that the enclosing block holds, for a nested block that must call out without
// it (a callback, a blocking wait). Lock takes it back early (the end of the scope then leaves it
// alone); Unlock releases once more only after such an early Lock.
#pragma once

#include "vek/LockScope.h"

namespace vek {

class AutoUnlock : public LockScope {
public:
  explicit AutoUnlock(Lockable& inLock) : LockScope(inLock, true) { Unlock(); }
  ~AutoUnlock() override { Lock(); }
};

}  // namespace vek
