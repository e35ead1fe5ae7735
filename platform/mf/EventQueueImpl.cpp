#include "platform/mf/EventQueueImpl.h"

#include <new>

#include "platform/mf/MediaEventImpl.h"
#include "platform/mf/MfCodes.h"
#include "platform/mf/MfInject.h"
#include "platform/mf/WorkQueueRegistry.h"

namespace platform::mf {

void EventQueueImpl::Dispatch(ComPtr<AsyncResultImpl> inResult) {
  if (!inResult) return;
  ComPtr<IMFAsyncCallback> callback = inResult->Callback();
  DWORD flags = 0;
  DWORD queue = MFASYNC_CALLBACK_QUEUE_STANDARD;
  if (FAILED(callback->GetParameters(&flags, &queue))) queue = MFASYNC_CALLBACK_QUEUE_STANDARD;
  WorkQueueRegistry::Instance().PutOrStandard(queue, std::move(callback),
                                              ComPtr<IMFAsyncResult>(inResult.Get()));
}

EventQueueImpl::~EventQueueImpl() {
  if (mPending) {
    mPending->Complete(MF_E_SHUTDOWN);
    Dispatch(std::move(mPending));
  }
}

ComPtr<AsyncResultImpl> EventQueueImpl::TakeDispatchLocked() {
  if (!mPending || mEvents.empty()) return nullptr;
  mPending->SetObject(mEvents.front().Get());
  mEvents.pop_front();
  // The request is done with once its event is attached, so the callback may ask again at once.
  return std::move(mPending);
}

HRESULT EventQueueImpl::GetEvent(DWORD inFlags, IMFMediaEvent** outEvent) {
  if (outEvent == nullptr) return E_POINTER;
  *outEvent = nullptr;
  VEK_MF_INJECTION_POINT("IMFMediaEventQueue::GetEvent");
  std::unique_lock lock(mMutex);
  if (mShutdown) return MF_E_SHUTDOWN;
  if (mPending || mWaiting) return MF_E_MULTIPLE_SUBSCRIBERS;
  if (mEvents.empty()) {
    if ((inFlags & MF_EVENT_FLAG_NO_WAIT) != 0) return MF_E_NO_EVENTS_AVAILABLE;
    mWaiting = true;
    mChanged.wait(lock, [this] { return mShutdown || !mEvents.empty(); });
    mWaiting = false;
    if (mShutdown) return MF_E_SHUTDOWN;
  }
  *outEvent = mEvents.front().Detach();
  mEvents.pop_front();
  return S_OK;
}

HRESULT EventQueueImpl::BeginGetEvent(IMFAsyncCallback* inCallback, IUnknown* inState) {
  if (inCallback == nullptr) return E_POINTER;
  VEK_MF_INJECTION_POINT("IMFMediaEventQueue::BeginGetEvent");
  ComPtr<AsyncResultImpl> dispatch;
  {
    std::lock_guard lock(mMutex);
    if (mShutdown) return MF_E_SHUTDOWN;
    if (mPending) return mPending->Callback().Get() == inCallback ? MF_E_MULTIPLE_BEGIN : MF_E_MULTIPLE_SUBSCRIBERS;
    if (mWaiting) return MF_E_MULTIPLE_SUBSCRIBERS;
    auto* request = new (std::nothrow) AsyncResultImpl(nullptr, inCallback, inState);
    if (request == nullptr) return E_OUTOFMEMORY;
    mPending = ComPtr<AsyncResultImpl>::Adopt(request);
    dispatch = TakeDispatchLocked();
  }
  Dispatch(std::move(dispatch));
  return S_OK;
}

HRESULT EventQueueImpl::EndGetEvent(IMFAsyncResult* inResult, IMFMediaEvent** outEvent) {
  if (inResult == nullptr || outEvent == nullptr) return E_POINTER;
  *outEvent = nullptr;
  VEK_MF_INJECTION_POINT("IMFMediaEventQueue::EndGetEvent");
  {
    std::lock_guard lock(mMutex);
    if (mShutdown) return MF_E_SHUTDOWN;
  }
  const HRESULT status = inResult->GetStatus();
  if (FAILED(status)) return status;
  ComPtr<IUnknown> object;
  HRESULT result = inResult->GetObject(object.ReleaseAndGetAddressOf());
  if (FAILED(result)) return E_INVALIDARG;
  result = object->QueryInterface(IidOf<IMFMediaEvent>, reinterpret_cast<void**>(outEvent));
  return FAILED(result) ? E_INVALIDARG : S_OK;
}

HRESULT EventQueueImpl::QueueEvent(IMFMediaEvent* inEvent) {
  if (inEvent == nullptr) return E_POINTER;
  VEK_MF_INJECTION_POINT("IMFMediaEventQueue::QueueEvent");
  return Append(inEvent);
}

HRESULT EventQueueImpl::Append(IMFMediaEvent* inEvent) {
  ComPtr<AsyncResultImpl> dispatch;
  {
    std::lock_guard lock(mMutex);
    if (mShutdown) return MF_E_SHUTDOWN;
    mEvents.emplace_back(inEvent);
    dispatch = TakeDispatchLocked();
  }
  mChanged.notify_all();
  Dispatch(std::move(dispatch));
  return S_OK;
}

HRESULT EventQueueImpl::QueueEventParamVar(MediaEventType inType, REFGUID inExtendedType, HRESULT inStatus,
                                           const PROPVARIANT* inValue) {
  VEK_MF_INJECTION_POINT("IMFMediaEventQueue::QueueEventParamVar");
  {
    std::lock_guard lock(mMutex);
    if (mShutdown) return MF_E_SHUTDOWN;
  }
  auto* made = new (std::nothrow) MediaEventImpl(inType, inExtendedType, inStatus, inValue);
  if (made == nullptr) return E_OUTOFMEMORY;
  auto event = ComPtr<MediaEventImpl>::Adopt(made);
  if (FAILED(event->Valid())) return event->Valid();
  return Append(event.Get());
}

HRESULT EventQueueImpl::QueueEventParamUnk(MediaEventType inType, REFGUID inExtendedType, HRESULT inStatus,
                                           IUnknown* inObject) {
  VEK_MF_INJECTION_POINT("IMFMediaEventQueue::QueueEventParamUnk");
  PROPVARIANT value;
  PropVariantInit(&value);
  value.vt = VT_UNKNOWN;
  value.punkVal = inObject;  // copied (with a reference) by the event
  auto* made = new (std::nothrow) MediaEventImpl(inType, inExtendedType, inStatus, &value);
  if (made == nullptr) return E_OUTOFMEMORY;
  auto event = ComPtr<MediaEventImpl>::Adopt(made);
  return Append(event.Get());
}

HRESULT EventQueueImpl::Shutdown() {
  VEK_MF_INJECTION_POINT("IMFMediaEventQueue::Shutdown");
  ComPtr<AsyncResultImpl> pending;
  std::deque<ComPtr<IMFMediaEvent>> events;
  {
    std::lock_guard lock(mMutex);
    if (mShutdown) return MF_E_SHUTDOWN;
    mShutdown = true;
    pending = std::move(mPending);
    events.swap(mEvents);
  }
  mChanged.notify_all();
  // A waiting reader is not left waiting: its callback learns of the shutdown.
  if (pending) {
    pending->Complete(MF_E_SHUTDOWN);
    Dispatch(std::move(pending));
  }
  return S_OK;
}

}  // namespace platform::mf
