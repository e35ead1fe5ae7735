#include "platform/mf/MediaEventImpl.h"

#include "platform/mf/MfInject.h"

namespace platform::mf {

MediaEventImpl::MediaEventImpl(MediaEventType inType, REFGUID inExtendedType, HRESULT inStatus,
                               const PROPVARIANT* inValue)
    : mType(inType), mExtendedType(inExtendedType), mStatus(inStatus) {
  PropVariantInit(&mValue);
  if (inValue != nullptr) mValid = PropVariantCopy(&mValue, inValue);
}

MediaEventImpl::~MediaEventImpl() { PropVariantClear(&mValue); }

HRESULT MediaEventImpl::GetType(MediaEventType* outType) {
  if (outType == nullptr) return E_POINTER;
  *outType = 0;
  VEK_MF_INJECTION_POINT("IMFMediaEvent::GetType");
  *outType = mType;
  return S_OK;
}

HRESULT MediaEventImpl::GetExtendedType(GUID* outExtendedType) {
  if (outExtendedType == nullptr) return E_POINTER;
  *outExtendedType = GUID_NULL;
  VEK_MF_INJECTION_POINT("IMFMediaEvent::GetExtendedType");
  *outExtendedType = mExtendedType;
  return S_OK;
}

HRESULT MediaEventImpl::GetStatus(HRESULT* outStatus) {
  if (outStatus == nullptr) return E_POINTER;
  *outStatus = S_OK;
  VEK_MF_INJECTION_POINT("IMFMediaEvent::GetStatus");
  *outStatus = mStatus;
  return S_OK;
}

HRESULT MediaEventImpl::GetValue(PROPVARIANT* outValue) {
  if (outValue == nullptr) return E_POINTER;
  PropVariantInit(outValue);
  VEK_MF_INJECTION_POINT("IMFMediaEvent::GetValue");
  return PropVariantCopy(outValue, &mValue);
}

}  // namespace platform::mf
