#include "unit_webcam_service/win/DSSCallback.h"

#include "platform/dshow/CBaseRenderer.h"
#include "platform/dshow/CBaseVideoRenderer.h"
#include "unit_webcam_service/win/DirectShowSource.h"
#include "vek/AutoLock.h"

namespace lumora {

using namespace platform::com;

template <class T>
HRESULT DSSCallback<T>::NonDelegatingQueryInterface(REFIID inIid, void** outObject) {
  if (outObject == nullptr) return E_POINTER;
  if (inIid == platform::dshow::IAMGraphBuilderCallback::kIid)
    return GetInterface(static_cast<platform::dshow::IAMGraphBuilderCallback*>(this), outObject);
  return CUnknown::NonDelegatingQueryInterface(inIid, outObject);
}

template <class T>
HRESULT DSSCallback<T>::SelectedFilter(platform::dshow::IMoniker* inMoniker) {
  vek::AutoLock lock(mLock);
  return mOwner != nullptr ? mOwner->OnSelectedFilter(inMoniker) : S_OK;
}

template <class T>
HRESULT DSSCallback<T>::CreatedFilter(platform::dshow::IBaseFilter*) {
  // Only orders the call against teardown.
  vek::AutoLock lock(mLock);
  return S_OK;
}

template <class T>
void DSSCallback<T>::ClearOwner() {
  vek::AutoLock lock(mLock);
  mOwner = nullptr;
}

template <class T>
DirectShowSource<T>* DSSCallback<T>::GetOwnerSource() {
  vek::AutoLock lock(mLock);
  return mOwner;
}

template class DSSCallback<platform::dshow::CBaseRenderer>;
template class DSSCallback<platform::dshow::CBaseVideoRenderer>;

}  // namespace lumora
