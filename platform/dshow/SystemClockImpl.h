// The system reference clock: the monotonic clock in 100-ns units, with advise requests served by
// a thread of its own that sets the caller's event when the time comes (once, or every period).
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "platform/com/ComObject.h"
#include "platform/dshow/BaseFilter.h"

namespace platform::dshow {

class SystemClockImpl : public ComObject<IReferenceClock> {
public:
  SystemClockImpl();
  ~SystemClockImpl() override;

  // Never runs backwards, even between two callers.
  HRESULT GetTime(REFERENCE_TIME* outTime) override;
  // Sets inEvent at inBaseTime + inStreamTime: at once when that has passed.
  HRESULT AdviseTime(REFERENCE_TIME inBaseTime, REFERENCE_TIME inStreamTime, HANDLE inEvent,
                     ULONG_PTR* outCookie) override;
  // Sets inSemaphore at inStartTime and every inPeriod after it.
  HRESULT AdvisePeriodic(REFERENCE_TIME inStartTime, REFERENCE_TIME inPeriod, HANDLE inSemaphore,
                         ULONG_PTR* outCookie) override;
  HRESULT Unadvise(ULONG_PTR inCookie) override;

  static REFERENCE_TIME Now();

private:
  struct Advise {
    REFERENCE_TIME mDue;
    REFERENCE_TIME mPeriod;
    HANDLE mEvent;
  };
  void Serve();

  std::mutex mMutex;
  std::condition_variable mChanged;
  std::map<ULONG_PTR, Advise> mAdvises;
  ULONG_PTR mNextCookie = 1;
  REFERENCE_TIME mLastTime = 0;
  bool mStopping = false;
  std::thread mThread;
};

}  // namespace platform::dshow
