// The process-wide pool of worker threads, one per processor. A caller claims the whole pool (one
// request at a time), hands one job to all claimed workers at once, the job is invoked once with
// each index of the request and shares its rows out through an atomic counter; the caller runs
// indices too while it waits for all, then gives the pool back. When the pool cannot be claimed
// (one processor, another request under way, which includes every call from inside a job) the
// caller does the work itself.
#pragma once

#include "vek/VirtualCallback.h"

#include <cstdint>
#include <memory>

namespace vek {

// The processors this process may run on (its affinity), at least 1; read once.
unsigned GetProcessorCount();

class WorkerPool {
public:
  // Creates one worker per processor; nothing when workers exist already. Workers run at the normal
  // level of the threads that hand them jobs: a lower level (the service passes 1) is not applied,
  // as a starved worker holds up its caller; a higher one is.
  static void Initialise(int inLevel);
  // The same with a chosen number of workers (tests and benchmarks); nothing when workers exist.
  static void InitialiseWithCount(int inLevel, unsigned inWorkers);
  // The number of workers (0 before Initialise).
  static int GetWorkerCount();

  // Claims the pool for the calling thread: the number of workers of the request, or 0 when there
  // are fewer than 2 workers or another request holds the pool.
  static int Acquire();
  // As Acquire, but 4 workers on a machine with exactly 8.
  static int AcquireLimited();
  // As Acquire, but one worker is enough.
  static int AcquireAny();
  // Gives the pool back; only its owner can.
  static void Release();

  // Runs the job once with every index of the caller's request (0 .. size - 1), on the workers and
  // on the calling thread, whichever claims an index first, and returns when all have finished;
  // releases the pool when asked. Without a claim of the caller (or from inside a job) the job is
  // deleted unrun.
  static void Run(std::unique_ptr<VirtualCallback1Arg<int, void>> inJob, bool inRelease);
  // Hands one job to one worker of the caller's request (after the worker's previous job) and
  // returns; the worker runs it with its index and deletes it.
  static void Post(int inWorkerIndex, std::unique_ptr<VirtualCallback1Arg<int, void>> inJob);
  static void Wait(int inWorkerIndex);
  static void WaitAll();
  // The index of the worker with that thread identifier, -1 when none.
  static int FindWorker(uint32_t inThreadId);
  // Lets no worker of the running request (the first count, or all for a negative count) pass
  // before all have arrived. Only from a job of the request: anything else ends the process.
  static void Barrier(int inCount);
};

}  // namespace vek
