// A lock that can be waited for with a time-out. A thread that ends while holding it leaves it
// abandoned; the next taker owns it and is told it was acquired, as with a plain acquisition.
#pragma once

#include "vek/Lockable.h"

#include <cstdint>
#include <pthread.h>

namespace vek {

class Mutex : public Lockable {
public:
  // The time-out that never ends.
  static constexpr uint32_t kInfinite = 0xFFFFFFFF;

  Mutex();
  ~Mutex() override;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  // Waits without time-out.
  void Lock() override;
  void Unlock() override;

  // Waits up to the given milliseconds; true when the caller now owns the mutex (acquired, or
  // abandoned by its former owner), false on time-out or when the mutex could not be created.
  bool TryLock(uint32_t inMilliseconds);

private:
  pthread_mutex_t mMutex;
  bool mValid = false;
};

}  // namespace vek
