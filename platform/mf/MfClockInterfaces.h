// The presentation clock, its time source, the sinks it tells of its state changes, timers at
// clock times, and rates.
#pragma once

#include "platform/mf/MfAsyncInterfaces.h"

namespace platform::mf {

class IMFClock : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("2EB1E945-18B8-4139-9B1A-D5D584818530");
  virtual HRESULT GetClockCharacteristics(DWORD* outCharacteristics) = 0;
  // The clock's time together with the system time it was read at (both 100-ns units).
  virtual HRESULT GetCorrelatedTime(DWORD inReserved, LONGLONG* outClockTime, MFTIME* outSystemTime) = 0;
  virtual HRESULT GetContinuityKey(DWORD* outKey) = 0;
  virtual HRESULT GetState(DWORD inReserved, MFCLOCK_STATE* outState) = 0;
};

// Told of every state change of a presentation clock. The system time is the one the change took
// effect at; a start offset of PRESENTATION_CURRENT_POSITION continues from the current time.
class IMFClockStateSink : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("F6696E82-74F7-4F3D-A178-8A5E09C3659F");
  virtual HRESULT OnClockStart(MFTIME inSystemTime, LONGLONG inStartOffset) = 0;
  virtual HRESULT OnClockStop(MFTIME inSystemTime) = 0;
  virtual HRESULT OnClockPause(MFTIME inSystemTime) = 0;
  virtual HRESULT OnClockRestart(MFTIME inSystemTime) = 0;
  virtual HRESULT OnClockSetRate(MFTIME inSystemTime, float inRate) = 0;
};

// What a presentation clock reads its time from. It also answers IMFClockStateSink: the clock
// tells it of each change first, and its correlated time is the presentation time.
class IMFPresentationTimeSource : public IMFClock {
public:
  using Base = IMFClock;
  static constexpr IID kIid = MakeGuid("7FF12CCE-F76F-41C2-863B-1666C8E5E139");
};

// The presentation clock: runs, pauses and stops on request and tells its time source and then
// its sinks, in the order they were added, on the caller's thread.
class IMFPresentationClock : public IMFClock {
public:
  using Base = IMFClock;
  static constexpr IID kIid = MakeGuid("868CE85C-8EA9-4F55-AB82-B009A910A805");
  virtual HRESULT SetTimeSource(IMFPresentationTimeSource* inTimeSource) = 0;
  // MF_E_CLOCK_NO_TIME_SOURCE without one.
  virtual HRESULT GetTimeSource(IMFPresentationTimeSource** outTimeSource) = 0;
  virtual HRESULT GetTime(MFTIME* outClockTime) = 0;
  virtual HRESULT AddClockStateSink(IMFClockStateSink* inSink) = 0;
  virtual HRESULT RemoveClockStateSink(IMFClockStateSink* inSink) = 0;
  virtual HRESULT Start(LONGLONG inStartOffset) = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT Pause() = 0;
};

// Callbacks at presentation-clock times. A timer fires once the running clock has reached its time;
// a paused or stopped clock holds it back.
class IMFTimer : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("E56E4CBD-8F70-49D8-A0F8-EDB3D6AB9BF2");
  // inClockTime is absolute, or relative to the current time with MFTIMER_RELATIVE. The callback
  // gets inState in its result. outCancelKey (may be null) identifies the timer to CancelTimer.
  virtual HRESULT SetTimer(DWORD inFlags, LONGLONG inClockTime, IMFAsyncCallback* inCallback, IUnknown* inState,
                           IUnknown** outCancelKey) = 0;
  virtual HRESULT CancelTimer(IUnknown* inCancelKey) = 0;
};

class IMFRateControl : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("88DDCD21-03C3-4275-91ED-55EE3929328F");
  virtual HRESULT SetRate(BOOL inThin, float inRate) = 0;
  virtual HRESULT GetRate(BOOL* outThin, float* outRate) = 0;
};

class IMFRateSupport : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("0A9CCDBC-D797-4563-9667-94EC5D79292D");
  virtual HRESULT GetSlowestRate(MFRATE_DIRECTION inDirection, BOOL inThin, float* outRate) = 0;
  virtual HRESULT GetFastestRate(MFRATE_DIRECTION inDirection, BOOL inThin, float* outRate) = 0;
  virtual HRESULT IsRateSupported(BOOL inThin, float inRate, float* outNearestRate) = 0;
};

}  // namespace platform::mf
