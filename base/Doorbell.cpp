#include "base/Doorbell.h"

#include <climits>
#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace vek::detail {

bool SpinningHelps() {
  // Per thread: each reads the mask it runs under, and no cache line is shared.
  thread_local bool tHelps = false;
  thread_local std::chrono::steady_clock::time_point tRecheck{};
  const auto now = std::chrono::steady_clock::now();
  if (now >= tRecheck) {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int count = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    tHelps = count >= int(kMinSpinningProcessors);
    tRecheck = now + kSpinningRecheck;
  }
  return tHelps;
}

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

void FutexWait(std::atomic<uint32_t>& inWord, uint32_t inValue, uint32_t inBits) {
  static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&inWord), FUTEX_WAIT_BITSET_PRIVATE, inValue, nullptr, nullptr,
          inBits);
}

void FutexWake(std::atomic<uint32_t>& inWord, int inCount, uint32_t inBits) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&inWord), FUTEX_WAKE_BITSET_PRIVATE, inCount, nullptr, nullptr,
          inBits);
}

void Doorbell::Ring(uint32_t inBits, int inCount) {
  // Both sides use one total order: either the sleeper counted itself before this bump (and is
  // woken here) or it reads the new sequence before it sleeps.
  mSequence.fetch_add(1, std::memory_order_seq_cst);
  if (inCount > 0 && mSleepers.load(std::memory_order_seq_cst) > 0) FutexWake(mSequence, inCount, inBits);
}

void Doorbell::Wait(uint32_t inSeen, uint32_t inBits, std::chrono::microseconds inSpin) {
  if (inSpin.count() > 0 && SpinningHelps()) {
    const auto until = std::chrono::steady_clock::now() + inSpin;
    do {
      for (int i = 0; i < 64; ++i) {
        if (mSequence.load(std::memory_order_acquire) != inSeen) return;
        CpuRelax();
      }
    } while (std::chrono::steady_clock::now() < until);
  }
  mSleepers.fetch_add(1, std::memory_order_seq_cst);
  if (mSequence.load(std::memory_order_seq_cst) == inSeen) FutexWait(mSequence, inSeen, inBits);
  mSleepers.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace vek::detail
