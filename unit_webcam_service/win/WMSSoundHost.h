// What the Windows Media source's sound path asks of the source that owns it.
#pragma once

namespace lumora {

class WMSSoundHost {
public:
  // The reader opened successfully.
  virtual bool IsOpened() = 0;
  // The source plays (its rate is not zero).
  virtual bool IsRateNonZero() = 0;
  // The caller runs on the source's command thread, where the sound may be started.
  virtual bool IsOnCommandThread() = 0;
  // Queues the start-sound command ahead of every other.
  virtual void PostStartSound() = 0;

protected:
  ~WMSSoundHost() = default;
};

}  // namespace lumora
