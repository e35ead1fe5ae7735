// Where a playing buffer's sound goes: a device fed by a thread of the output's own, or the null
// output that takes sound at the rate it would be played. A buffer starts and stops its output
// and learns from it how far playing has come.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/dsound/WaveFormat.h"

namespace platform::dsound {

class SoundOutput {
public:
  // Fills inCount bytes (whole frames) with the buffer's next sound; called on the output's thread.
  using Pull = std::function<void(uint8_t* outBytes, uint32_t inCount)>;

  virtual ~SoundOutput() = default;

  // Starts taking sound, counted from 0. False when the device does not start.
  virtual bool Start(Pull inPull) = 0;
  // Stops taking sound; once it returns, the pull function is not called any more and the
  // progress stands still.
  virtual void Stop() = 0;
  // Bytes heard and bytes taken since the start (heard <= taken), whole frames.
  virtual void GetProgress(uint64_t& outPlayed, uint64_t& outTaken) = 0;
  // Whether the device went away; Reopen tries to get it back.
  virtual bool IsLost() = 0;
  virtual bool Reopen() = 0;
};

// An output for a buffer of the format: ALSA's default device (null when it does not open in the
// format), or the null output.
std::unique_ptr<SoundOutput> MakeSoundOutput(bool inAlsa, const SampleFormat& inFormat);

// Whether the environment's VEK_AUDIO_OUTPUT is "null": sound goes to the null output only.
bool NullOutputAsked();

}  // namespace platform::dsound
