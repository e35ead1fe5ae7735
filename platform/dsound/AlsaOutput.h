// The output to ALSA's default device: a feeder thread takes the buffer's sound a period at a time
// and writes it to the device, never further ahead of real time than the device's own buffer (a
// device that takes sound at once, such as ALSA's null device, is fed at the rate it would play).
// What is heard follows from the device's delay after each write.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/dsound/SoundOutput.h"

typedef struct _snd_pcm snd_pcm_t;

namespace platform::dsound {

// Whether ALSA's default playback device opens now.
bool AlsaDefaultDeviceOpens();

class AlsaOutput final : public SoundOutput {
public:
  // The latency asked of the device.
  static constexpr unsigned kLatencyMicroseconds = 20000;

  explicit AlsaOutput(const SampleFormat& inFormat);
  ~AlsaOutput() override;

  // Opens the default device in the format; false when it does not open or takes no such format.
  bool Open();

  bool Start(Pull inPull) override;
  void Stop() override;
  void GetProgress(uint64_t& outPlayed, uint64_t& outTaken) override;
  bool IsLost() override { return mLost.load(); }
  bool Reopen() override;

private:
  void Close();
  void Feed();
  // Writes a period; false when the device is gone.
  bool WritePeriod(const uint8_t* inBytes);

  const SampleFormat mFormat;
  snd_pcm_t* mDevice = nullptr;
  uint32_t mPeriodFrames = 0;
  uint32_t mBufferFrames = 0;
  Pull mPull;
  std::thread mFeeder;
  std::atomic<bool> mStopping{false};
  std::atomic<bool> mLost{false};

  // Progress, written by the feeder.
  std::mutex mMutex;
  uint64_t mTaken = 0;
  uint64_t mPlayed = 0;       // heard at mMeasured
  int64_t mMeasured = 0;      // nanoseconds
  bool mRunning = false;
  int64_t mStopped = 0;
};

}  // namespace platform::dsound
