// A guard that counts users instead of excluding them: every call in progress holds it (Lock on
// entry, Unlock on leaving, through AutoLock), so an object can refuse new work once a shutdown is
// requested and wait until the work in progress has ended.
// States: running -> requested (users still counted; the last one to leave finishes) -> finished
// (no more counting).
#pragma once

#include "vek/CriticalSection.h"
#include "vek/Lockable.h"

#include <atomic>

namespace vek {

class ShutdownManager : public Lockable {
public:
  ShutdownManager() = default;
  ShutdownManager(const ShutdownManager&) = delete;
  ShutdownManager& operator=(const ShutdownManager&) = delete;

  // One more user, unless finished.
  void Lock() override;
  // One user less, unless finished; the last user after a request finishes the shutdown.
  void Unlock() override;

  // Marks the request; finished at once when nobody holds the guard.
  void RequestShutdown();
  bool IsShutdownRequested() const { return mRequested.load(std::memory_order_acquire); }
  // Sleeps 1 ms at a time until finished.
  void WaitUntilFinished();

  bool IsFinished() const { return mFinished.load(std::memory_order_acquire); }
  int GetUserCount();

private:
  // Read without the lock by IsShutdownRequested and WaitUntilFinished, hence atomic.
  std::atomic<bool> mRequested{false};
  std::atomic<bool> mFinished{false};
  int mUsers = 0;
  CriticalSection mLock;
};

}  // namespace vek
