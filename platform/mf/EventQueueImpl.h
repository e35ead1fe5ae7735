// The event queue of an event generator (MFCreateEventQueue): events in the order they were
// queued, read by one blocked GetEvent or one pending BeginGetEvent at a time.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/com/ComObject.h"
#include "platform/mf/AsyncResultImpl.h"

namespace platform::mf {

class EventQueueImpl : public ComObject<IMFMediaEventQueue> {
public:
  EventQueueImpl() = default;
  // A request still pending (the owner never shut the queue down) completes with MF_E_SHUTDOWN.
  ~EventQueueImpl() override;

  HRESULT GetEvent(DWORD inFlags, IMFMediaEvent** outEvent) override;
  HRESULT BeginGetEvent(IMFAsyncCallback* inCallback, IUnknown* inState) override;
  HRESULT EndGetEvent(IMFAsyncResult* inResult, IMFMediaEvent** outEvent) override;
  HRESULT QueueEvent(IMFMediaEvent* inEvent) override;
  HRESULT QueueEventParamVar(MediaEventType inType, REFGUID inExtendedType, HRESULT inStatus,
                             const PROPVARIANT* inValue) override;
  HRESULT QueueEventParamUnk(MediaEventType inType, REFGUID inExtendedType, HRESULT inStatus,
                             IUnknown* inObject) override;
  HRESULT Shutdown() override;

private:
  // Queues the event and hands it on when a request is waiting (after the shutdown check).
  HRESULT Append(IMFMediaEvent* inEvent);
  // Hands the oldest event to the pending request, when there are both. Called under the lock;
  // the request to invoke is returned, to be put on its work queue after the lock.
  ComPtr<AsyncResultImpl> TakeDispatchLocked();
  static void Dispatch(ComPtr<AsyncResultImpl> inResult);

  std::mutex mMutex;
  std::condition_variable mChanged;
  std::deque<ComPtr<IMFMediaEvent>> mEvents;
  ComPtr<AsyncResultImpl> mPending;
  bool mWaiting = false;
  bool mShutdown = false;
};

}  // namespace platform::mf
