// The one interface of mutual exclusion in the base library: Lock blocks until the caller holds
// the lock, Unlock gives it back.
#pragma once

namespace vek {

class Lockable {
public:
  virtual ~Lockable() = default;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
};

}  // namespace vek
