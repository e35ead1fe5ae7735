#include "platform/mf/PresentationClockImpl.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <new>

#include "platform/mf/AsyncResultImpl.h"
#include "platform/mf/MfCodes.h"
#include "platform/mf/MfInject.h"
#include "platform/mf/WorkQueueRegistry.h"

namespace platform::mf {

namespace {

// What SetTimer hands out to identify a timer.
class TimerKey : public ComObject<IUnknown> {
public:
  TimerKey() = default;
};

}  // namespace

PresentationClockImpl::~PresentationClockImpl() { EndTimers(); }

void PresentationClockImpl::EndTimers() {
  std::vector<Timer> pending;
  std::thread thread;
  {
    std::lock_guard lock(mMutex);
    mStopTimers = true;
    pending.swap(mTimers);
    thread.swap(mTimerThread);
  }
  mTimersChanged.notify_all();
  // The timer thread hands every callback on to a work queue, so it never holds the last reference
  // of an object that could own this clock, and is never the thread that ends it.
  if (thread.joinable()) thread.join();
  for (Timer& timer : pending) Fire(timer, MF_E_SHUTDOWN);
}

void PresentationClockImpl::Fire(Timer& ioTimer, HRESULT inStatus) {
  auto* made = new (std::nothrow) AsyncResultImpl(nullptr, ioTimer.mCallback.Get(), ioTimer.mState.Get());
  if (made == nullptr) return;
  auto result = ComPtr<AsyncResultImpl>::Adopt(made);
  result->Complete(inStatus);
  DWORD flags = 0;
  DWORD queue = MFASYNC_CALLBACK_QUEUE_STANDARD;
  if (FAILED(ioTimer.mCallback->GetParameters(&flags, &queue))) queue = MFASYNC_CALLBACK_QUEUE_STANDARD;
  WorkQueueRegistry::Instance().PutOrStandard(queue, std::move(ioTimer.mCallback),
                                              ComPtr<IMFAsyncResult>(result.Get()));
  ioTimer.mState = nullptr;
}

HRESULT PresentationClockImpl::GetClockCharacteristics(DWORD* outCharacteristics) {
  if (outCharacteristics == nullptr) return E_POINTER;
  *outCharacteristics = 0;
  VEK_MF_INJECTION_POINT("IMFClock::GetClockCharacteristics");
  ComPtr<IMFPresentationTimeSource> source;
  {
    std::lock_guard lock(mMutex);
    if (mShutdown) return MF_E_SHUTDOWN;
    source = mTimeSource;
  }
  if (!source) return MF_E_CLOCK_NO_TIME_SOURCE;
  return source->GetClockCharacteristics(outCharacteristics);
}

HRESULT PresentationClockImpl::GetCorrelatedTime(DWORD inReserved, LONGLONG* outClockTime, MFTIME* outSystemTime) {
  if (outClockTime == nullptr || outSystemTime == nullptr) return E_POINTER;
  *outClockTime = 0;
  *outSystemTime = 0;
  VEK_MF_INJECTION_POINT("IMFClock::GetCorrelatedTime");
  ComPtr<IMFPresentationTimeSource> source;
  {
    std::lock_guard lock(mMutex);
    if (mShutdown) return MF_E_SHUTDOWN;
    source = mTimeSource;
  }
  if (!source) return MF_E_CLOCK_NO_TIME_SOURCE;
  return source->GetCorrelatedTime(0, outClockTime, outSystemTime);
}

HRESULT PresentationClockImpl::GetContinuityKey(DWORD* outKey) {
  if (outKey == nullptr) return E_POINTER;
  *outKey = 0;
  VEK_MF_INJECTION_POINT("IMFClock::GetContinuityKey");
  std::lock_guard lock(mMutex);
  return mShutdown ? MF_E_SHUTDOWN : S_OK;
}

HRESULT PresentationClockImpl::GetState(DWORD inReserved, MFCLOCK_STATE* outState) {
  if (outState == nullptr) return E_POINTER;
  *outState = MFCLOCK_STATE_INVALID;
  VEK_MF_INJECTION_POINT("IMFClock::GetState");
  std::lock_guard lock(mMutex);
  if (mShutdown) return MF_E_SHUTDOWN;
  *outState = mState;
  return S_OK;
}

HRESULT PresentationClockImpl::SetTimeSource(IMFPresentationTimeSource* inTimeSource) {
  if (inTimeSource == nullptr) return E_POINTER;
  VEK_MF_INJECTION_POINT("IMFPresentationClock::SetTimeSource");
  ComPtr<IMFClockStateSink> sink;
  if (FAILED(QueryInterfaceAs(inTimeSource, sink.ReleaseAndGetAddressOf()))) return E_INVALIDARG;
  std::lock_guard change(mChangeMutex);
  // The previous source goes after the lock.
  ComPtr<IMFPresentationTimeSource> source(inTimeSource);
  ComPtr<IMFClockStateSink> sourceSink = sink;
  float rate = 1.0f;
  {
    std::lock_guard lock(mMutex);
    if (mShutdown) return MF_E_SHUTDOWN;
    if (mState != MFCLOCK_STATE_INVALID && mState != MFCLOCK_STATE_STOPPED) return MF_E_INVALIDREQUEST;
    mTimeSource.Swap(source);
    mTimeSourceSink.Swap(sourceSink);
    rate = mRate;
  }
  mTimersChanged.notify_all();
  // A rate set before stays in force with the new source.
  if (rate != 1.0f) {
    LONGLONG clockTime = 0;
    MFTIME systemTime = 0;
    inTimeSource->GetCorrelatedTime(0, &clockTime, &systemTime);
    sink->OnClockSetRate(systemTime, rate);
  }
  return S_OK;
}

HRESULT PresentationClockImpl::GetTimeSource(IMFPresentationTimeSource** outTimeSource) {
  if (outTimeSource == nullptr) return E_POINTER;
  *outTimeSource = nullptr;
  VEK_MF_INJECTION_POINT("IMFPresentationClock::GetTimeSource");
  std::lock_guard lock(mMutex);
  if (mShutdown) return MF_E_SHUTDOWN;
  if (!mTimeSource) return MF_E_CLOCK_NO_TIME_SOURCE;
  return mTimeSource.CopyTo(outTimeSource);
}

HRESULT PresentationClockImpl::GetTime(MFTIME* outClockTime) {
  if (outClockTime == nullptr) return E_POINTER;
  *outClockTime = 0;
  VEK_MF_INJECTION_POINT("IMFPresentationClock::GetTime");
  ComPtr<IMFPresentationTimeSource> source;
  {
    std::lock_guard lock(mMutex);
    if (mShutdown) return MF_E_SHUTDOWN;
    source = mTimeSource;
  }
  if (!source) return MF_E_CLOCK_NO_TIME_SOURCE;
  MFTIME systemTime = 0;
  return source->GetCorrelatedTime(0, outClockTime, &systemTime);
}

HRESULT PresentationClockImpl::AddClockStateSink(IMFClockStateSink* inSink) {
  if (inSink == nullptr) return E_POINTER;
  VEK_MF_INJECTION_POINT("IMFPresentationClock::AddClockStateSink");
  std::lock_guard lock(mMutex);
  if (mShutdown) return MF_E_SHUTDOWN;
  const bool present = std::any_of(mSinks.begin(), mSinks.end(), [&](const auto& inOther) { return inOther.Get() == inSink; });
  if (!present) mSinks.emplace_back(inSink);
  return S_OK;
}

HRESULT PresentationClockImpl::RemoveClockStateSink(IMFClockStateSink* inSink) {
  if (inSink == nullptr) return E_POINTER;
  VEK_MF_INJECTION_POINT("IMFPresentationClock::RemoveClockStateSink");
  ComPtr<IMFClockStateSink> removed;  // let go of after the lock
  std::lock_guard lock(mMutex);
  if (mShutdown) return MF_E_SHUTDOWN;
  auto found = std::find_if(mSinks.begin(), mSinks.end(), [&](const auto& inOther) { return inOther.Get() == inSink; });
  if (found != mSinks.end()) {
    removed = std::move(*found);
    mSinks.erase(found);
  }
  return S_OK;
}

HRESULT PresentationClockImpl::Start(LONGLONG inStartOffset) {
  VEK_MF_INJECTION_POINT("IMFPresentationClock::Start");
  return ApplyChange(Change::Start, inStartOffset, 0);
}

HRESULT PresentationClockImpl::Stop() {
  VEK_MF_INJECTION_POINT("IMFPresentationClock::Stop");
  return ApplyChange(Change::Stop, 0, 0);
}

HRESULT PresentationClockImpl::Pause() {
  VEK_MF_INJECTION_POINT("IMFPresentationClock::Pause");
  return ApplyChange(Change::Pause, 0, 0);
}

HRESULT PresentationClockImpl::SetRate(BOOL inThin, float inRate) {
  VEK_MF_INJECTION_POINT("IMFRateControl::SetRate");
  {
    std::lock_guard lock(mMutex);
    if (mShutdown) return MF_E_SHUTDOWN;
  }
  if (inThin) return MF_E_THINNING_UNSUPPORTED;
  if (!std::isfinite(inRate)) return E_INVALIDARG;
  if (inRate < 0) return MF_E_REVERSE_UNSUPPORTED;
  return ApplyChange(Change::Rate, 0, inRate);
}

HRESULT PresentationClockImpl::GetRate(BOOL* outThin, float* outRate) {
  if (outRate == nullptr) return E_POINTER;
  *outRate = 0;
  if (outThin != nullptr) *outThin = FALSE;
  VEK_MF_INJECTION_POINT("IMFRateControl::GetRate");
  std::lock_guard lock(mMutex);
  if (mShutdown) return MF_E_SHUTDOWN;
  *outRate = mRate;
  return S_OK;
}

HRESULT PresentationClockImpl::Notify(IMFClockStateSink* inSink, Change inChange, MFTIME inSystemTime,
                                      LONGLONG inStartOffset, float inRate) {
  switch (inChange) {
    case Change::Start: return inSink->OnClockStart(inSystemTime, inStartOffset);
    case Change::Restart: return inSink->OnClockRestart(inSystemTime);
    case Change::Stop: return inSink->OnClockStop(inSystemTime);
    case Change::Pause: return inSink->OnClockPause(inSystemTime);
    case Change::Rate: return inSink->OnClockSetRate(inSystemTime, inRate);
  }
  return E_UNEXPECTED;
}

HRESULT PresentationClockImpl::ApplyChange(Change inChange, LONGLONG inStartOffset, float inRate) {
  std::lock_guard change(mChangeMutex);
  ComPtr<IMFPresentationTimeSource> source;
  ComPtr<IMFClockStateSink> sourceSink;
  std::vector<ComPtr<IMFClockStateSink>> sinks;
  MFCLOCK_STATE state = MFCLOCK_STATE_INVALID;
  {
    std::lock_guard lock(mMutex);
    if (mShutdown) return MF_E_SHUTDOWN;
    if (!mTimeSource) return MF_E_CLOCK_NO_TIME_SOURCE;
    state = mState;
    switch (inChange) {
      case Change::Start:
        if (state == MFCLOCK_STATE_PAUSED && inStartOffset == PRESENTATION_CURRENT_POSITION) inChange = Change::Restart;
        state = MFCLOCK_STATE_RUNNING;
        break;
      case Change::Stop:
        if (state == MFCLOCK_STATE_STOPPED) return MF_E_CLOCK_STATE_ALREADY_SET;
        state = MFCLOCK_STATE_STOPPED;
        break;
      case Change::Pause:
        if (state == MFCLOCK_STATE_PAUSED) return MF_E_CLOCK_STATE_ALREADY_SET;
        if (state != MFCLOCK_STATE_RUNNING) return MF_E_INVALIDREQUEST;
        state = MFCLOCK_STATE_PAUSED;
        break;
      case Change::Restart:
      case Change::Rate:
        break;
    }
    source = mTimeSource;
    sourceSink = mTimeSourceSink;
    sinks = mSinks;
  }

  // The change takes effect at one system time, the same for the time source and every sink.
  LONGLONG clockTime = 0;
  MFTIME systemTime = 0;
  HRESULT result = source->GetCorrelatedTime(0, &clockTime, &systemTime);
  if (FAILED(result)) return result;
  result = Notify(sourceSink.Get(), inChange, systemTime, inStartOffset, inRate);
  if (FAILED(result)) return result;
  {
    std::lock_guard lock(mMutex);
    mState = state;
    if (inChange == Change::Rate) mRate = inRate;
  }
  mTimersChanged.notify_all();
  for (const auto& sink : sinks) Notify(sink.Get(), inChange, systemTime, inStartOffset, inRate);
  return S_OK;
}

HRESULT PresentationClockImpl::SetTimer(DWORD inFlags, LONGLONG inClockTime, IMFAsyncCallback* inCallback,
                                        IUnknown* inState, IUnknown** outCancelKey) {
  if (outCancelKey != nullptr) *outCancelKey = nullptr;
  if (inCallback == nullptr) return E_POINTER;
  VEK_MF_INJECTION_POINT("IMFTimer::SetTimer");
  MFTIME due = inClockTime;
  if ((inFlags & MFTIMER_RELATIVE) != 0) {
    MFTIME now = 0;
    HRESULT result = GetTime(&now);
    if (FAILED(result)) return result;
    due = now + inClockTime;
  }
  auto* made = new (std::nothrow) TimerKey;
  if (made == nullptr) return E_OUTOFMEMORY;
  auto key = ComPtr<IUnknown>::Adopt(made->Unknown());
  {
    std::lock_guard lock(mMutex);
    if (mShutdown) return MF_E_SHUTDOWN;
    mTimers.push_back({due, ComPtr<IMFAsyncCallback>(inCallback), ComPtr<IUnknown>(inState), key});
    if (!mTimerThread.joinable()) mTimerThread = std::thread([this] { ServeTimers(); });
  }
  mTimersChanged.notify_all();
  if (outCancelKey != nullptr) *outCancelKey = key.Detach();
  return S_OK;
}

HRESULT PresentationClockImpl::CancelTimer(IUnknown* inCancelKey) {
  if (inCancelKey == nullptr) return E_POINTER;
  VEK_MF_INJECTION_POINT("IMFTimer::CancelTimer");
  std::vector<Timer> cancelled;  // let go of after the lock
  std::lock_guard lock(mMutex);
  if (mShutdown) return MF_E_SHUTDOWN;
  auto found = std::find_if(mTimers.begin(), mTimers.end(), [&](const Timer& inTimer) { return inTimer.mKey.Get() == inCancelKey; });
  if (found != mTimers.end()) {
    cancelled.push_back(std::move(*found));
    mTimers.erase(found);
  }
  return S_OK;
}

void PresentationClockImpl::ServeTimers() {
  std::unique_lock lock(mMutex);
  while (!mStopTimers) {
    if (mTimers.empty() || mState != MFCLOCK_STATE_RUNNING || !mTimeSource) {
      mTimersChanged.wait(lock);
      continue;
    }
    ComPtr<IMFPresentationTimeSource> source = mTimeSource;
    const float rate = mRate;
    lock.unlock();
    LONGLONG now = 0;
    MFTIME systemTime = 0;
    const HRESULT read = source->GetCorrelatedTime(0, &now, &systemTime);
    source = nullptr;
    lock.lock();
    if (mStopTimers) break;
    if (FAILED(read) || mState != MFCLOCK_STATE_RUNNING) {
      mTimersChanged.wait_for(lock, std::chrono::microseconds(kTimerPollMicroseconds));
      continue;
    }
    // Due timers fire in the order of their times (timers of one time in the order they were set).
    std::vector<Timer> due;
    auto firstLater = std::stable_partition(mTimers.begin(), mTimers.end(), [&](const Timer& inTimer) { return inTimer.mDue <= now; });
    std::move(mTimers.begin(), firstLater, std::back_inserter(due));
    mTimers.erase(mTimers.begin(), firstLater);
    if (!due.empty()) {
      lock.unlock();
      std::stable_sort(due.begin(), due.end(), [](const Timer& inA, const Timer& inB) { return inA.mDue < inB.mDue; });
      for (Timer& timer : due) Fire(timer, S_OK);
      due.clear();
      lock.lock();
      continue;
    }
    MFTIME next = mTimers.front().mDue;
    for (const Timer& timer : mTimers) next = std::min(next, timer.mDue);
    int64_t waitMicroseconds = kTimerPollMicroseconds;
    if (rate > 0) {
      const double wait = static_cast<double>(next - now) / rate / 10.0 + 1.0;
      waitMicroseconds = std::min<int64_t>(waitMicroseconds, static_cast<int64_t>(wait));
    }
    mTimersChanged.wait_for(lock, std::chrono::microseconds(waitMicroseconds));
  }
}

HRESULT PresentationClockImpl::Shutdown() {
  VEK_MF_INJECTION_POINT("IMFShutdown::Shutdown");
  std::lock_guard change(mChangeMutex);
  ComPtr<IMFPresentationTimeSource> source;
  ComPtr<IMFClockStateSink> sourceSink;
  std::vector<ComPtr<IMFClockStateSink>> sinks;
  {
    std::lock_guard lock(mMutex);
    if (mShutdown) return MF_E_SHUTDOWN;
    mShutdown = true;
    source.Swap(mTimeSource);
    sourceSink.Swap(mTimeSourceSink);
    sinks.swap(mSinks);
  }
  EndTimers();
  return S_OK;
}

HRESULT PresentationClockImpl::GetShutdownStatus(MFSHUTDOWN_STATUS* outStatus) {
  if (outStatus == nullptr) return E_POINTER;
  *outStatus = MFSHUTDOWN_INITIATED;
  VEK_MF_INJECTION_POINT("IMFShutdown::GetShutdownStatus");
  std::lock_guard lock(mMutex);
  if (!mShutdown) return MF_E_INVALIDREQUEST;
  *outStatus = MFSHUTDOWN_COMPLETED;
  return S_OK;
}

}  // namespace platform::mf
