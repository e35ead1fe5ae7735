// The presentation clock (MFCreatePresentationClock). Its time comes from its time source; its
// state changes go to the time source first and then to the clock-state sinks in the order they
// were added, on the caller's thread and one change at a time. Timers wait on a thread of the
// clock's own until the running clock reaches their time and are then invoked on a work queue.
// Shutdown (or the clock's end) completes every pending timer with MF_E_SHUTDOWN.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/mf/MfClockInterfaces.h"

namespace platform::mf {

class PresentationClockImpl : public ComObject<IMFPresentationClock, IMFTimer, IMFRateControl, IMFShutdown> {
public:
  PresentationClockImpl() = default;
  ~PresentationClockImpl() override;

  // IMFClock: the time source's answers.
  HRESULT GetClockCharacteristics(DWORD* outCharacteristics) override;
  HRESULT GetCorrelatedTime(DWORD inReserved, LONGLONG* outClockTime, MFTIME* outSystemTime) override;
  HRESULT GetContinuityKey(DWORD* outKey) override;
  HRESULT GetState(DWORD inReserved, MFCLOCK_STATE* outState) override;

  // IMFPresentationClock. The time source must answer IMFClockStateSink and can only be changed
  // while the clock is stopped (or was never started). Start from pause with
  // PRESENTATION_CURRENT_POSITION is a restart; Stop when stopped and Pause when paused answer
  // MF_E_CLOCK_STATE_ALREADY_SET; Pause when stopped MF_E_INVALIDREQUEST.
  HRESULT SetTimeSource(IMFPresentationTimeSource* inTimeSource) override;
  HRESULT GetTimeSource(IMFPresentationTimeSource** outTimeSource) override;
  HRESULT GetTime(MFTIME* outClockTime) override;
  HRESULT AddClockStateSink(IMFClockStateSink* inSink) override;
  HRESULT RemoveClockStateSink(IMFClockStateSink* inSink) override;
  HRESULT Start(LONGLONG inStartOffset) override;
  HRESULT Stop() override;
  HRESULT Pause() override;

  // IMFTimer
  HRESULT SetTimer(DWORD inFlags, LONGLONG inClockTime, IMFAsyncCallback* inCallback, IUnknown* inState,
                   IUnknown** outCancelKey) override;
  HRESULT CancelTimer(IUnknown* inCancelKey) override;

  // IMFRateControl: forward rates of 0 and more; no thinning.
  HRESULT SetRate(BOOL inThin, float inRate) override;
  HRESULT GetRate(BOOL* outThin, float* outRate) override;

  // IMFShutdown
  HRESULT Shutdown() override;
  HRESULT GetShutdownStatus(MFSHUTDOWN_STATUS* outStatus) override;

private:
  enum class Change { Start, Restart, Stop, Pause, Rate };
  struct Timer {
    MFTIME mDue;
    ComPtr<IMFAsyncCallback> mCallback;
    ComPtr<IUnknown> mState;
    ComPtr<IUnknown> mKey;
  };

  HRESULT ApplyChange(Change inChange, LONGLONG inStartOffset, float inRate);
  static HRESULT Notify(IMFClockStateSink* inSink, Change inChange, MFTIME inSystemTime, LONGLONG inStartOffset,
                        float inRate);
  static void Fire(Timer& ioTimer, HRESULT inStatus);
  void ServeTimers();
  // Ends the timer thread and completes what it still held; shared by Shutdown and the destructor.
  void EndTimers();

  // Waiting for a time source that may not follow the system clock (a pipeline position, a
  // test's hand-moved clock) looks again at least this often.
  static constexpr int kTimerPollMicroseconds = 10000;

  // One state change at a time, held while the sinks are told (recursive: a sink may change
  // the clock from inside its notification).
  std::recursive_mutex mChangeMutex;
  std::mutex mMutex;
  std::condition_variable mTimersChanged;
  MFCLOCK_STATE mState = MFCLOCK_STATE_INVALID;
  float mRate = 1.0f;
  ComPtr<IMFPresentationTimeSource> mTimeSource;
  ComPtr<IMFClockStateSink> mTimeSourceSink;
  std::vector<ComPtr<IMFClockStateSink>> mSinks;
  std::vector<Timer> mTimers;
  std::thread mTimerThread;
  bool mStopTimers = false;
  bool mShutdown = false;
};

}  // namespace platform::mf
