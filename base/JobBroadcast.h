// One job for all the workers of a request at once: the indices 0 .. size - 1 are claimed through
// one atomic word by whichever threads come first, the calling thread included, and each index
// runs exactly once. A worker that wakes late finds its index taken and the job already done, so
// a loaded machine or a worker at a lower priority never holds up the caller. Sleeping workers are
// woken one after another, each by the one before, only while indices are left unclaimed.
#pragma once

#include "base/Doorbell.h"
#include "vek/VirtualCallback.h"

#include <atomic>
#include <cstdint>

namespace vek::detail {

class JobBroadcast {
public:
  explicit JobBroadcast(Doorbell& inDoorbell) : mDoorbell(inDoorbell) {}
  JobBroadcast(const JobBroadcast&) = delete;
  JobBroadcast& operator=(const JobBroadcast&) = delete;

  // Runs the job once with every index below inSize (at most 65535), on this thread and on the
  // workers that join; returns when every index has finished. One caller at a time.
  void Run(VirtualCallback1Arg<int, void>& inJob, int inSize);
  // From a worker: runs indices of the current job while any are unclaimed; true when it ran one.
  bool Help();
  // The index the calling thread is running a job with, -1 outside a job.
  static int CurrentIndex();

private:
  // Claims and runs one index, inside the worker's profile scope when asked; false when none is left.
  // With inWakeNext (a thread's first index of the job) one more sleeper is woken when indices are
  // left after this one.
  bool RunOne(bool inScoped, bool inWakeNext);

  // The job generation (high 32 bits), the number of indices (16 bits) and the next one (16 bits).
  std::atomic<uint64_t> mState{0};
  std::atomic<VirtualCallback1Arg<int, void>*> mJob{nullptr};
  std::atomic<uint32_t> mFinished{0};
  std::atomic<uint32_t> mCallerSleeps{0};
  Doorbell& mDoorbell;
};

}  // namespace vek::detail
