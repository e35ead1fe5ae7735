// Test doubles of the media layer's suites: a callback that records its invocations, clock-state
// sinks that write into one shared log, and a system time source moved by hand.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/mf/MfApi.h"
#include "platform/mf/SystemTimeSourceImpl.h"

namespace mftest {

using namespace platform::mf;

// Every wait of these suites ends after this long, so a fault shows as a failure, never a hang.
inline constexpr std::chrono::seconds kWatchdog{20};

inline constexpr MFTIME kSecond = 10'000'000;

// How long a test watches for something that must not happen. A fault shows in most runs; a
// loaded machine can only hide it, never fail a sound run.
inline constexpr std::chrono::milliseconds kQuietWindow{200};

// Records each Invoke: the result's status, its state object and the thread it ran on. inOnInvoke
// (optional) runs inside Invoke, before the record is made.
class RecordingCallback : public platform::com::ComObject<IMFAsyncCallback> {
public:
  struct Call {
    HRESULT mStatus;
    IUnknown* mState;
    std::thread::id mThread;
    std::string mNote;
  };

  explicit RecordingCallback(DWORD inQueue = MFASYNC_CALLBACK_QUEUE_UNDEFINED) : mQueue(inQueue) {}

  std::function<std::string(IMFAsyncResult*)> mOnInvoke;
  // Runs after the record is made (for a callback that asks again: its next call cannot overtake
  // this one's record).
  std::function<void()> mAfterInvoke;

  HRESULT GetParameters(DWORD* outFlags, DWORD* outQueue) override {
    if (mQueue == MFASYNC_CALLBACK_QUEUE_UNDEFINED) return E_NOTIMPL;
    *outFlags = 0;
    *outQueue = mQueue;
    return S_OK;
  }

  HRESULT Invoke(IMFAsyncResult* inResult) override {
    std::string note = mOnInvoke ? mOnInvoke(inResult) : std::string();
    {
      std::lock_guard lock(mMutex);
      mCalls.push_back({inResult->GetStatus(), inResult->GetStateNoAddRef(), std::this_thread::get_id(), note});
      mChanged.notify_all();
    }
    if (mAfterInvoke) mAfterInvoke();
    return S_OK;
  }

  // Waits until at least inCount invocations were made; false after the watchdog (or after
  // inWindow, for a test that something does not happen).
  bool WaitFor(size_t inCount, std::chrono::milliseconds inWindow = kWatchdog) {
    std::unique_lock lock(mMutex);
    return mChanged.wait_for(lock, inWindow, [&] { return mCalls.size() >= inCount; });
  }

  std::vector<Call> Calls() {
    std::lock_guard lock(mMutex);
    return mCalls;
  }

private:
  const DWORD mQueue;
  std::mutex mMutex;
  std::condition_variable mChanged;
  std::vector<Call> mCalls;
};

// A plain object to hand through as a state object or an attribute value.
class Token : public platform::com::ComObject<IUnknown> {
public:
  Token() = default;
};

// A log several objects append to, in the order things happened.
class SharedLog {
public:
  void Add(std::string inLine) {
    std::lock_guard lock(mMutex);
    mLines.push_back(std::move(inLine));
  }
  std::vector<std::string> Take() {
    std::lock_guard lock(mMutex);
    return std::exchange(mLines, {});
  }

private:
  std::mutex mMutex;
  std::vector<std::string> mLines;
};

inline std::string DescribeChange(const std::string& inName, const std::string& inChange, MFTIME inSystemTime,
                                  const std::string& inDetail = {}) {
  return inName + " " + inChange + " @" + std::to_string(inSystemTime) + (inDetail.empty() ? "" : " " + inDetail);
}

inline std::string DescribeOffset(LONGLONG inOffset) {
  return inOffset == PRESENTATION_CURRENT_POSITION ? "current" : std::to_string(inOffset);
}

class LoggingClockSink : public platform::com::ComObject<IMFClockStateSink> {
public:
  LoggingClockSink(std::string inName, SharedLog& inLog) : mName(std::move(inName)), mLog(inLog) {}
  HRESULT OnClockStart(MFTIME inSystemTime, LONGLONG inOffset) override {
    mLog.Add(DescribeChange(mName, "start", inSystemTime, DescribeOffset(inOffset)));
    return S_OK;
  }
  HRESULT OnClockStop(MFTIME inSystemTime) override {
    mLog.Add(DescribeChange(mName, "stop", inSystemTime));
    return S_OK;
  }
  HRESULT OnClockPause(MFTIME inSystemTime) override {
    mLog.Add(DescribeChange(mName, "pause", inSystemTime));
    return S_OK;
  }
  HRESULT OnClockRestart(MFTIME inSystemTime) override {
    mLog.Add(DescribeChange(mName, "restart", inSystemTime));
    return S_OK;
  }
  HRESULT OnClockSetRate(MFTIME inSystemTime, float inRate) override {
    mLog.Add(DescribeChange(mName, "rate", inSystemTime, std::to_string(inRate)));
    return S_OK;
  }

private:
  const std::string mName;
  SharedLog& mLog;
};

// The system time source over a system clock the test moves, telling the log of what it is told
// before it follows it.
class HandMovedTimeSource : public SystemTimeSourceImpl {
public:
  HandMovedTimeSource(std::atomic<MFTIME>& inNow, SharedLog* inLog = nullptr)
      : SystemTimeSourceImpl([&inNow] { return inNow.load(); }), mLog(inLog) {}

  HRESULT OnClockStart(MFTIME inSystemTime, LONGLONG inOffset) override {
    Log("start", inSystemTime, DescribeOffset(inOffset));
    return SystemTimeSourceImpl::OnClockStart(inSystemTime, inOffset);
  }
  HRESULT OnClockStop(MFTIME inSystemTime) override {
    Log("stop", inSystemTime);
    return SystemTimeSourceImpl::OnClockStop(inSystemTime);
  }
  HRESULT OnClockPause(MFTIME inSystemTime) override {
    Log("pause", inSystemTime);
    return SystemTimeSourceImpl::OnClockPause(inSystemTime);
  }
  HRESULT OnClockRestart(MFTIME inSystemTime) override {
    Log("restart", inSystemTime);
    return SystemTimeSourceImpl::OnClockRestart(inSystemTime);
  }
  HRESULT OnClockSetRate(MFTIME inSystemTime, float inRate) override {
    Log("rate", inSystemTime, std::to_string(inRate));
    return SystemTimeSourceImpl::OnClockSetRate(inSystemTime, inRate);
  }

private:
  void Log(const std::string& inChange, MFTIME inSystemTime, const std::string& inDetail = {}) {
    if (mLog != nullptr) mLog->Add(DescribeChange("source", inChange, inSystemTime, inDetail));
  }
  SharedLog* mLog;
};

// Polls a condition that another thread makes true (never used to order threads: only to see a
// state that the other thread reaches by itself). False after the watchdog.
inline bool Eventually(const std::function<bool()>& inCondition) {
  const auto end = std::chrono::steady_clock::now() + kWatchdog;
  while (!inCondition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace mftest
