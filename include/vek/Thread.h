// The one thread object of the base library. It owns the code the thread runs, starts the thread
// at one of seven priority levels, and when destroyed waits for it for a stop time-out.
//
// No thread is ever killed: where the thread does not end in time (the destructor's time-out or
// Terminate), it is left to run on its own (detached, keeping its body alive), marked finished,
// and the event is written to the debugger output. Owners make their threads' waits include a stop
// signal so that this never happens in practice.
#pragma once

#include "vek/VirtualCallback.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace vek {

namespace detail {
struct ThreadState;
}

// The calling thread's identifier (the kernel's thread id).
uint32_t GetCurrentThreadId();

struct ThreadHandle {
  uint32_t mThreadId = 0;                      // 0 when none
  std::shared_ptr<detail::ThreadState> mHandle;  // null when none
};

class Thread {
public:
  // The stop time-out that never ends.
  static constexpr uint32_t kInfinite = 0xFFFFFFFF;

  // Priority levels: idle (the idle scheduling class), lowest, below normal, normal, above normal,
  // highest, time critical. Any other value is normal.
  enum Level { kIdle = 0, kLowest = 1, kBelowNormal = 2, kNormal = 3, kAboveNormal = 4, kHighest = 5, kTimeCritical = 6 };

  explicit Thread(uint32_t inStopTimeout);
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Takes the body (the caller's pointer is empty from the call on, even when the start fails) and
  // starts a thread that invokes it. False when no thread could be made; the body stays owned.
  bool Start(std::unique_ptr<VirtualCallback<void>> inBody, int inLevel = kNormal);

  void SetPriority(int inLevel);
  int GetPriority() const { return mLevel; }

  // True at once when marked finished; otherwise waits for the thread up to the time given and is
  // false only when that time ran out (no thread counts as ended).
  bool Wait(uint32_t inMilliseconds);

  // Leaves a thread that is still running to itself (see above) and empties the handle; nothing
  // when marked finished.
  void Terminate();

  // From now on destruction neither waits nor ends the thread.
  void MarkFinished();
  bool IsFinished() const;

  uint32_t GetThreadId() const { return mHandle.mThreadId; }
  bool IsCurrentThread() const;
  // Whether the thread was started and has not ended.
  bool IsRunning() const;

private:
  std::unique_ptr<VirtualCallback<void>> mBody;
  uint32_t mStopTimeout;
  std::atomic<bool> mFinished{false};  // the thread itself may set it
  int mLevel = kNormal;
  ThreadHandle mHandle;
};

}  // namespace vek
