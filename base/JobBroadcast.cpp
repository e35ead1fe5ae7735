#include "base/JobBroadcast.h"

#include "vek/ThreadStarter.h"

namespace vek::detail {

namespace {

// The caller looks this long for the last workers to finish before it sleeps: rows are claimed one
// at a time, so the others end within about one row of the caller.
constexpr std::chrono::microseconds kCallerSpin(200);
// With fewer processors than spinning needs, a look this short still pays: the indices left were
// claimed by threads that are running, and a short one ends sooner than a sleep and a wake.
constexpr std::chrono::microseconds kCallerShortSpin(10);

thread_local int tCurrentIndex = -1;

constexpr uint64_t kIndexMask = 0xffff;

uint64_t SizeOf(uint64_t inState) { return (inState >> 16) & kIndexMask; }
uint64_t NextOf(uint64_t inState) { return inState & kIndexMask; }

}  // namespace

int JobBroadcast::CurrentIndex() { return tCurrentIndex; }

void JobBroadcast::Run(VirtualCallback1Arg<int, void>& inJob, int inSize) {
  if (inSize <= 0) return;
  const uint64_t size = static_cast<uint64_t>(inSize) & kIndexMask;
  mJob.store(&inJob, std::memory_order_relaxed);
  mFinished.store(0, std::memory_order_relaxed);
  const uint64_t generation = (mState.load(std::memory_order_relaxed) >> 32) + 1;
  mState.store((generation << 32) | (size << 16), std::memory_order_release);
  // One sleeper is woken here and every thread that joins wakes the next while indices are left:
  // a job done before the others wake costs no more wakes, and the caller does not spend the time
  // of every wake-up before it starts its own share.
  mDoorbell.Ring(Doorbell::kEveryone, inSize > 1 ? 1 : 0);

  // The caller's share runs in its own profile node: a scope of its own would become the node
  // that the workers' scopes attach below.
  while (RunOne(false, false)) {
  }

  const auto finished = [&] { return mFinished.load(std::memory_order_acquire) == size; };
  if (finished()) return;
  {
    const auto until = std::chrono::steady_clock::now() + (SpinningHelps() ? kCallerSpin : kCallerShortSpin);
    do {
      for (int i = 0; i < 64; ++i) {
        if (finished()) return;
        CpuRelax();
      }
    } while (std::chrono::steady_clock::now() < until);
  }
  mCallerSleeps.store(1, std::memory_order_seq_cst);
  for (uint32_t now; (now = mFinished.load(std::memory_order_seq_cst)) != size;) FutexWait(mFinished, now);
  mCallerSleeps.store(0, std::memory_order_relaxed);
}

bool JobBroadcast::Help() {
  bool ran = false;
  while (RunOne(true, !ran)) ran = true;
  return ran;
}

bool JobBroadcast::RunOne(bool inScoped, bool inWakeNext) {
  uint64_t state = mState.load(std::memory_order_acquire);
  do {
    if (NextOf(state) >= SizeOf(state)) return false;
  } while (!mState.compare_exchange_weak(state, state + 1, std::memory_order_acq_rel, std::memory_order_acquire));
  // The claim holds the generation open: the caller neither returns nor changes the job until the
  // index has finished.
  const uint64_t size = SizeOf(state);
  const int index = static_cast<int>(NextOf(state));
  // Before the index runs: it may wait for the others (a barrier).
  if (inWakeNext && NextOf(state) + 1 < size) mDoorbell.Ring(Doorbell::kEveryone, 1);
  VirtualCallback1Arg<int, void>* job = mJob.load(std::memory_order_acquire);
  const int outer = tCurrentIndex;
  tCurrentIndex = index;
  if (inScoped)
    ThreadStarter(*job).Start(index);
  else
    job->Invoke(index);
  tCurrentIndex = outer;
  if (mFinished.fetch_add(1, std::memory_order_seq_cst) + 1 == size &&
      mCallerSleeps.load(std::memory_order_seq_cst) != 0)
    FutexWake(mFinished, 1);
  return true;
}

}  // namespace vek::detail
