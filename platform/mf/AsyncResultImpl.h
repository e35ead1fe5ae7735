// The result of an asynchronous call (MFCreateAsyncResult): the callback to invoke, the caller's
// state, the object the call produced and its status.
#pragma once

#include <atomic>
#include <mutex>

#include "platform/com/ComObject.h"
#include "platform/mf/MfAsyncInterfaces.h"

namespace platform::mf {

class AsyncResultImpl : public ComObject<IMFAsyncResult> {
public:
  AsyncResultImpl(IUnknown* inObject, IMFAsyncCallback* inCallback, IUnknown* inState);

  HRESULT GetState(IUnknown** outState) override;
  HRESULT GetStatus() override;
  HRESULT SetStatus(HRESULT inStatus) override;
  HRESULT GetObject(IUnknown** outObject) override;
  IUnknown* GetStateNoAddRef() override;

  // For the layer: the callback the result is for, and the object a completed call hands over.
  ComPtr<IMFAsyncCallback> Callback() const { return mCallback; }
  void SetObject(IUnknown* inObject);
  // Sets the status the callback will see (never refused, unlike SetStatus).
  void Complete(HRESULT inStatus) { mStatus.store(inStatus); }

private:
  const ComPtr<IMFAsyncCallback> mCallback;
  const ComPtr<IUnknown> mState;
  std::atomic<HRESULT> mStatus{S_OK};
  std::mutex mMutex;
  ComPtr<IUnknown> mObject;
};

}  // namespace platform::mf
