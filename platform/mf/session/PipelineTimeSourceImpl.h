// The session's time source: presentation time that follows the pipeline. The session maps the
// pipeline's running time onto the presentation when it seeks or changes the rate (time = base +
// (running - running at base) x rate), so the time runs while the pipeline plays, stands while it
// pauses or buffers, and follows the audio device's clock when one plays. Stopped, the time is 0.
#pragma once

#include <functional>
#include <mutex>

#include "platform/com/ComObject.h"
#include "platform/mf/MfClockInterfaces.h"

namespace platform::mf {

class PipelineTimeSourceImpl : public ComObject<IMFPresentationTimeSource, IMFClockStateSink> {
public:
  // The pipeline's running time in 100-ns units.
  using RunningTime = std::function<MFTIME()>;

  PipelineTimeSourceImpl() = default;

  // From now on the time is inBase at the running time inRunningBase and moves at inRate.
  void SetMapping(MFTIME inBase, MFTIME inRunningBase, double inRate);
  // Where the running time comes from; empty: it stands at the mapping's base.
  void SetRunningTime(RunningTime inRunningTime);
  // The presentation time now, whatever the clock's state.
  MFTIME MappedTime();

  // IMFClock
  HRESULT GetClockCharacteristics(DWORD* outCharacteristics) override;
  HRESULT GetCorrelatedTime(DWORD inReserved, LONGLONG* outClockTime, MFTIME* outSystemTime) override;
  HRESULT GetContinuityKey(DWORD* outKey) override;
  HRESULT GetState(DWORD inReserved, MFCLOCK_STATE* outState) override;

  // IMFClockStateSink: only the state is followed; the session sets the mapping itself.
  HRESULT OnClockStart(MFTIME inSystemTime, LONGLONG inStartOffset) override;
  HRESULT OnClockStop(MFTIME inSystemTime) override;
  HRESULT OnClockPause(MFTIME inSystemTime) override;
  HRESULT OnClockRestart(MFTIME inSystemTime) override;
  HRESULT OnClockSetRate(MFTIME inSystemTime, float inRate) override;

private:
  MFTIME MappedTimeLocked();

  std::mutex mMutex;
  MFCLOCK_STATE mState = MFCLOCK_STATE_INVALID;
  MFTIME mBase = 0;
  MFTIME mRunningBase = 0;
  double mRate = 1.0;
  RunningTime mRunningTime;
};

}  // namespace platform::mf
