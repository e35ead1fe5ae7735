#include "platform/dsound/NullOutput.h"

#include <time.h>

namespace platform::dsound {

namespace {

std::mutex gClockMutex;
NullOutput::Clock gClock;
std::atomic<uint64_t> gLosses{0};
std::atomic<bool> gRestorable{true};

int64_t MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

NullOutput::NullOutput(const SampleFormat& inFormat) : mFormat(inFormat), mLossSeen(gLosses.load()) {}

int64_t NullOutput::Now() {
  std::lock_guard lock(gClockMutex);
  return gClock ? gClock() : MonotonicNanoseconds();
}

void NullOutput::SetClock(Clock inClock) {
  std::lock_guard lock(gClockMutex);
  gClock = std::move(inClock);
}

void NullOutput::LoseAll(bool inRestorable) {
  gRestorable = inRestorable;
  ++gLosses;
}

bool NullOutput::Start(Pull) {
  std::lock_guard lock(mMutex);
  if (IsLost()) return false;
  mRunning = true;
  mStart = Now();
  return true;
}

void NullOutput::Stop() {
  std::lock_guard lock(mMutex);
  if (!mRunning) return;
  mRunning = false;
  mStop = Now();
}

void NullOutput::GetProgress(uint64_t& outPlayed, uint64_t& outTaken) {
  std::lock_guard lock(mMutex);
  const int64_t end = mRunning ? Now() : mStop;
  const int64_t elapsed = end > mStart ? end - mStart : 0;
  const uint64_t frames = uint64_t((__int128)elapsed * mFormat.mRate / 1000000000);
  outPlayed = frames * mFormat.mBlockAlign;
  outTaken = outPlayed + uint64_t(mFormat.mRate) * kLeadMilliseconds / 1000 * mFormat.mBlockAlign;
}

bool NullOutput::IsLost() { return gLosses.load() != mLossSeen; }

bool NullOutput::Reopen() {
  if (!gRestorable) return false;
  mLossSeen = gLosses.load();
  return true;
}

}  // namespace platform::dsound
