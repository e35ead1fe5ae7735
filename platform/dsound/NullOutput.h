// The null output: no device; sound is taken at the format's byte rate by the monotonic clock, a
// little ahead of what counts as heard, as a device's write cursor runs ahead of its play cursor.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/dsound/SoundOutput.h"

namespace platform::dsound {

class NullOutput final : public SoundOutput {
public:
  // How far sound is taken ahead of what is heard.
  static constexpr uint32_t kLeadMilliseconds = 10;

  // Nanoseconds of a monotonic clock.
  using Clock = std::function<int64_t()>;

  explicit NullOutput(const SampleFormat& inFormat);

  bool Start(Pull inPull) override;
  void Stop() override;
  void GetProgress(uint64_t& outPlayed, uint64_t& outTaken) override;
  bool IsLost() override;
  bool Reopen() override;

  // For tests: the clock every null output reads from now on (null: the monotonic clock again).
  static void SetClock(Clock inClock);
  // For tests: every null output is lost, as when a device goes away; while inRestorable is false,
  // Reopen fails too.
  static void LoseAll(bool inRestorable);

private:
  static int64_t Now();

  const SampleFormat mFormat;
  std::mutex mMutex;
  bool mRunning = false;
  int64_t mStart = 0;  // nanoseconds
  int64_t mStop = 0;
  std::atomic<uint64_t> mLossSeen;  // the loss count when this output last had its device
};

}  // namespace platform::dsound
