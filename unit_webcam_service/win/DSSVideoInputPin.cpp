#include "unit_webcam_service/win/DSSVideoInputPin.h"

#include "unit_webcam_service/win/DSSVideoRenderer.h"

namespace lumora {

using namespace platform::com;
using namespace platform::dshow;

namespace {
constexpr HRESULT kElementNotFound = MakeHResult(0x80070490);
constexpr HRESULT kSetNotFound = MakeHResult(0x80070492);
constexpr DWORD kSupportSet = 2;
}  // namespace

template <class T>
DSSVideoInputPin<T>::DSSVideoInputPin(DSSVideoRenderer<T>* inRenderer, CCritSec* inFilterLock, HRESULT* outResult)
    : CRendererInputPin(inRenderer, outResult, u"DSS Video Input Pin"), mOwner(inRenderer), mFilterLock(inFilterLock) {}

template <class T>
HRESULT DSSVideoInputPin<T>::NonDelegatingQueryInterface(REFIID inIid, void** outObject) {
  if (outObject == nullptr) return E_POINTER;
  if (inIid == platform::ks::IID_IKsPropertySet)
    return GetInterface(static_cast<platform::ks::IKsPropertySet*>(this), outObject);
  if (inIid == IID_IMemInputPin) return GetInterface(static_cast<IMemInputPin*>(this), outObject);
  if (inIid == IID_IPin) return GetInterface(static_cast<IPin*>(this), outObject);
  if (inIid == IID_IQualityControl) return GetInterface(static_cast<IQualityControl*>(this), outObject);
  return CRendererInputPin::NonDelegatingQueryInterface(inIid, outObject);
}

template <class T>
HRESULT DSSVideoInputPin<T>::GetAllocator(IMemAllocator** outAllocator) {
  CAutoLock lock(*mFilterLock);
  if (outAllocator == nullptr) return E_POINTER;
  // Bottom-up rows must be turned while copying, so such a stream never gets buffers to view.
  if (!mOwner->IsZeroCopyAllowed() || mOwner->IsFlipped()) return CRendererInputPin::GetAllocator(outAllocator);
  IMemAllocator* own = mOwner->GetOwnAllocator();
  if (mAllocator != own) {
    own->AddRef();
    if (mAllocator != nullptr) mAllocator->Release();
    mAllocator = own;
  }
  own->AddRef();
  *outAllocator = own;
  return S_OK;
}

template <class T>
HRESULT DSSVideoInputPin<T>::NotifyAllocator(IMemAllocator* inAllocator, BOOL inReadOnly) {
  CAutoLock lock(*mFilterLock);
  const HRESULT hr = CRendererInputPin::NotifyAllocator(inAllocator, inReadOnly);
  if (SUCCEEDED(hr)) mOwner->SetAllocatorInUse(inAllocator);
  return hr;
}

template <class T>
HRESULT DSSVideoInputPin<T>::ReceiveConnection(IPin* inConnector, const platform::ks::AM_MEDIA_TYPE* inType) {
  CAutoLock lock(*mFilterLock);
  if (!IsConnected() || inType == nullptr) return CRendererInputPin::ReceiveConnection(inConnector, inType);
  // A format change from upstream on a live connection.
  const CMediaType type(*inType);
  if (mOwner == nullptr || mOwner->CheckMediaType(&type) != S_OK)
    return CRendererInputPin::ReceiveConnection(inConnector, inType);
  if (!mOwner->UsesOwnAllocator() || mOwner->GetOwnAllocatorOutstanding() == 0) {
    SetMediaType(&type);
    return S_OK;
  }
  return VFW_E_BUFFERS_OUTSTANDING;
}

template <class T>
HRESULT DSSVideoInputPin<T>::Set(REFGUID inSet, DWORD inId, void*, DWORD, void*, DWORD) {
  if (inSet != kDSSPrivatePropertySet) return kSetNotFound;
  if (inId != kDSSOutputChangedProperty) return kElementNotFound;
  if (DSSVideoRendererObserver* observer = mOwner->GetObserver()) observer->OnPinPropertySet();
  return S_OK;
}

template <class T>
HRESULT DSSVideoInputPin<T>::Get(REFGUID, DWORD, void*, DWORD, void*, DWORD, DWORD*) {
  return kSetNotFound;
}

template <class T>
HRESULT DSSVideoInputPin<T>::QuerySupported(REFGUID inSet, DWORD inId, DWORD* outTypeSupport) {
  HRESULT hr = S_OK;
  DWORD support = kSupportSet;
  if (inSet != kDSSPrivatePropertySet) {
    hr = kSetNotFound;
    support = 0;
  } else if (inId != kDSSOutputChangedProperty) {
    hr = kElementNotFound;
    support = 0;
  }
  if (outTypeSupport != nullptr) *outTypeSupport = support;
  return hr;
}

template class DSSVideoInputPin<CBaseRenderer>;
template class DSSVideoInputPin<CBaseVideoRenderer>;

}  // namespace lumora
