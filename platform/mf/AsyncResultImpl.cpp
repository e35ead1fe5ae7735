#include "platform/mf/AsyncResultImpl.h"

#include "platform/mf/MfInject.h"

namespace platform::mf {

AsyncResultImpl::AsyncResultImpl(IUnknown* inObject, IMFAsyncCallback* inCallback, IUnknown* inState)
    : mCallback(inCallback), mState(inState), mObject(inObject) {}

HRESULT AsyncResultImpl::GetState(IUnknown** outState) {
  if (outState == nullptr) return E_POINTER;
  *outState = nullptr;
  VEK_MF_INJECTION_POINT("IMFAsyncResult::GetState");
  if (!mState) return E_POINTER;
  return mState.CopyTo(outState);
}

HRESULT AsyncResultImpl::GetStatus() {
  VEK_MF_INJECTION_POINT("IMFAsyncResult::GetStatus");
  return mStatus.load();
}

HRESULT AsyncResultImpl::SetStatus(HRESULT inStatus) {
  VEK_MF_INJECTION_POINT("IMFAsyncResult::SetStatus");
  mStatus.store(inStatus);
  return S_OK;
}

HRESULT AsyncResultImpl::GetObject(IUnknown** outObject) {
  if (outObject == nullptr) return E_POINTER;
  *outObject = nullptr;
  VEK_MF_INJECTION_POINT("IMFAsyncResult::GetObject");
  std::lock_guard lock(mMutex);
  if (!mObject) return E_POINTER;
  return mObject.CopyTo(outObject);
}

IUnknown* AsyncResultImpl::GetStateNoAddRef() { return mState.Get(); }

void AsyncResultImpl::SetObject(IUnknown* inObject) {
  ComPtr<IUnknown> previous(inObject);
  std::lock_guard lock(mMutex);
  mObject.Swap(previous);
}

}  // namespace platform::mf
