// What the pool's workers sleep on when they have nothing to do: one 32-bit sequence, bumped by
// every hand-over of work. A worker spins on it for a short while, then sleeps in the kernel on
// the same word with its own bit, so one ring wakes any one sleeper (the next helper of a job for
// all of them) or just the one it is meant for (a job posted to one worker), in one call.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace vek::detail {

class Doorbell {
public:
  static constexpr uint32_t kEveryone = 0xffffffffu;

  Doorbell() = default;
  Doorbell(const Doorbell&) = delete;
  Doorbell& operator=(const Doorbell&) = delete;

  // The sequence now; read it before looking for work, then wait with it.
  uint32_t Sequence() const { return mSequence.load(std::memory_order_acquire); }
  // New work is there: wakes up to inCount sleepers whose bit is among inBits.
  void Ring(uint32_t inBits, int inCount);
  // Returns once the sequence differs from inSeen (or, rarely, spuriously): spins for up to inSpin,
  // then sleeps until a ring for one of inBits.
  void Wait(uint32_t inSeen, uint32_t inBits, std::chrono::microseconds inSpin);

  // The bit of worker i (workers beyond 32 share bits; a wrong wake only costs a look).
  static uint32_t BitOf(int inWorker) { return 1u << (static_cast<unsigned>(inWorker) % 32u); }

private:
  std::atomic<uint32_t> mSequence{0};
  std::atomic<int> mSleepers{0};
};

// Spinning only helps when the other side runs on another processor at the same time. With fewer
// than kMinSpinningProcessors in the calling thread's affinity (taskset, a container's processor
// set) the pool has more threads than processors, and a spinner takes the processor from the very
// thread it waits for: pinned to 2 or 3 processors of a busy machine the pooled stages ran up to a
// third slower spinning, pinned to 4 they gained from it. The mask is read again at most every
// kSpinningRecheck, so a process moved to other processors follows without a system call per wait.
inline constexpr unsigned kMinSpinningProcessors = 4;
inline constexpr std::chrono::milliseconds kSpinningRecheck(250);
bool SpinningHelps();
// Sleeps while the word holds inValue (or until woken); returns at once when it does not.
void FutexWait(std::atomic<uint32_t>& inWord, uint32_t inValue, uint32_t inBits = Doorbell::kEveryone);
void FutexWake(std::atomic<uint32_t>& inWord, int inCount, uint32_t inBits = Doorbell::kEveryone);
// One short pause of a spin loop.
void CpuRelax();

}  // namespace vek::detail
