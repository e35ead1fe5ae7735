#include "unit_webcam_service/win/MFSCallback.h"

#include "vek/AutoLock.h"

namespace lumora {

using namespace platform::com;

void MFSCallback::SetOwner(MFSOwner* inOwner) {
  vek::AutoLock lock(mLock);
  mOwner = inOwner;
}

HRESULT MFSCallback::GetParameters(DWORD*, DWORD*) { return E_NOTIMPL; }

HRESULT MFSCallback::Invoke(platform::mf::IMFAsyncResult* inResult) {
  vek::AutoLock lock(mLock);
  if (mOwner == nullptr) return E_FAIL;
  return mOwner->OnSessionEvent(inResult);
}

}  // namespace lumora
