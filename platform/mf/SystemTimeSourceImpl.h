// The system time source (MFCreateSystemTimeSource): presentation time from a monotonic system
// clock, following the presentation clock's state changes. Running, the time is the start time
// plus the system time passed since, times the rate; paused it stands; stopped it is 0.
#pragma once

#include <functional>
#include <mutex>

#include "platform/com/ComObject.h"
#include "platform/mf/MfClockInterfaces.h"

namespace platform::mf {

class SystemTimeSourceImpl : public ComObject<IMFPresentationTimeSource, IMFClockStateSink> {
public:
  // The system clock in 100-ns units; tests pass one they move by hand.
  using SystemClock = std::function<MFTIME()>;

  // The monotonic clock of the machine.
  SystemTimeSourceImpl();
  explicit SystemTimeSourceImpl(SystemClock inSystemClock);

  static MFTIME MonotonicNow();

  // IMFClock
  HRESULT GetClockCharacteristics(DWORD* outCharacteristics) override;
  HRESULT GetCorrelatedTime(DWORD inReserved, LONGLONG* outClockTime, MFTIME* outSystemTime) override;
  HRESULT GetContinuityKey(DWORD* outKey) override;
  HRESULT GetState(DWORD inReserved, MFCLOCK_STATE* outState) override;

  // IMFClockStateSink
  HRESULT OnClockStart(MFTIME inSystemTime, LONGLONG inStartOffset) override;
  HRESULT OnClockStop(MFTIME inSystemTime) override;
  HRESULT OnClockPause(MFTIME inSystemTime) override;
  HRESULT OnClockRestart(MFTIME inSystemTime) override;
  HRESULT OnClockSetRate(MFTIME inSystemTime, float inRate) override;

private:
  // The presentation time at a system time. Under the lock.
  MFTIME TimeAtLocked(MFTIME inSystemTime) const;

  const SystemClock mSystemClock;
  std::mutex mMutex;
  MFCLOCK_STATE mState = MFCLOCK_STATE_INVALID;
  // Running: the time was mBaseTime at mBaseSystemTime. Paused: it stands at mBaseTime.
  MFTIME mBaseTime = 0;
  MFTIME mBaseSystemTime = 0;
  double mRate = 1.0;
};

}  // namespace platform::mf
