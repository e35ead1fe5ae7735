#include "platform/dshow/SystemClockImpl.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include "platform/ks/IKsControl.h"
#include "platform/sync/Events.h"

namespace platform::dshow {

SystemClockImpl::SystemClockImpl() : mThread([this] { Serve(); }) {}

SystemClockImpl::~SystemClockImpl() {
  {
    std::lock_guard lock(mMutex);
    mStopping = true;
  }
  mChanged.notify_all();
  mThread.join();
}

REFERENCE_TIME SystemClockImpl::Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<REFERENCE_TIME>(now.tv_sec) * 10000000 + now.tv_nsec / 100;
}

HRESULT SystemClockImpl::GetTime(REFERENCE_TIME* outTime) {
  if (outTime == nullptr) return E_POINTER;
  std::lock_guard lock(mMutex);
  const REFERENCE_TIME now = Now();
  const bool same = now <= mLastTime;
  mLastTime = std::max(now, mLastTime);
  *outTime = mLastTime;
  return same ? S_FALSE : S_OK;
}

HRESULT SystemClockImpl::AdviseTime(REFERENCE_TIME inBaseTime, REFERENCE_TIME inStreamTime, HANDLE inEvent,
                                    ULONG_PTR* outCookie) {
  if (outCookie == nullptr) return E_POINTER;
  if (inEvent == nullptr) return E_INVALIDARG;
  if (inBaseTime + inStreamTime <= 0) return E_INVALIDARG;
  std::lock_guard lock(mMutex);
  *outCookie = mNextCookie++;
  mAdvises[*outCookie] = {inBaseTime + inStreamTime, 0, inEvent};
  mChanged.notify_all();
  return S_OK;
}

HRESULT SystemClockImpl::AdvisePeriodic(REFERENCE_TIME inStartTime, REFERENCE_TIME inPeriod, HANDLE inSemaphore,
                                        ULONG_PTR* outCookie) {
  if (outCookie == nullptr) return E_POINTER;
  if (inSemaphore == nullptr || inPeriod <= 0 || inStartTime < 0) return E_INVALIDARG;
  std::lock_guard lock(mMutex);
  *outCookie = mNextCookie++;
  mAdvises[*outCookie] = {inStartTime, inPeriod, inSemaphore};
  mChanged.notify_all();
  return S_OK;
}

HRESULT SystemClockImpl::Unadvise(ULONG_PTR inCookie) {
  std::lock_guard lock(mMutex);
  return mAdvises.erase(inCookie) != 0 ? S_OK : S_FALSE;
}

void SystemClockImpl::Serve() {
  std::unique_lock lock(mMutex);
  while (!mStopping) {
    REFERENCE_TIME next = INT64_MAX;
    const REFERENCE_TIME now = Now();
    for (auto it = mAdvises.begin(); it != mAdvises.end();) {
      Advise& advise = it->second;
      if (advise.mDue <= now) {
        sync::SetEvent(*ks::FromHANDLE(advise.mEvent));
        if (advise.mPeriod == 0) {
          it = mAdvises.erase(it);
          continue;
        }
        // A late periodic advise fires once and moves on to its next period.
        advise.mDue += ((now - advise.mDue) / advise.mPeriod + 1) * advise.mPeriod;
      }
      next = std::min(next, advise.mDue);
      ++it;
    }
    if (next == INT64_MAX) {
      mChanged.wait(lock);
    } else {
      mChanged.wait_for(lock, std::chrono::microseconds((next - now) / 10 + 1));
    }
  }
}

}  // namespace platform::dshow
