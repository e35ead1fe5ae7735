#include "platform/dshow/EnumPinsImpl.h"

namespace platform::dshow {

HRESULT EnumMediaTypesImpl::Next(ULONG inCount, AM_MEDIA_TYPE** outTypes, ULONG* outFetched) {
  if (outTypes == nullptr) return E_POINTER;
  if (inCount > 1 && outFetched == nullptr) return E_INVALIDARG;
  std::lock_guard lock(mMutex);
  ULONG fetched = 0;
  while (fetched < inCount && mPosition < mTypes.size()) {
    AM_MEDIA_TYPE* type = CreateMediaType(&mTypes[mPosition]);
    if (type == nullptr) break;
    outTypes[fetched++] = type;
    ++mPosition;
  }
  if (outFetched != nullptr) *outFetched = fetched;
  return fetched == inCount ? S_OK : S_FALSE;
}

HRESULT EnumMediaTypesImpl::Skip(ULONG inCount) {
  std::lock_guard lock(mMutex);
  const size_t left = mTypes.size() - mPosition;
  mPosition += std::min<size_t>(left, inCount);
  return inCount <= left ? S_OK : S_FALSE;
}

HRESULT EnumMediaTypesImpl::Reset() {
  std::lock_guard lock(mMutex);
  mPosition = 0;
  return S_OK;
}

HRESULT EnumMediaTypesImpl::Clone(IEnumMediaTypes** outEnum) {
  if (outEnum == nullptr) return E_POINTER;
  std::lock_guard lock(mMutex);
  *outEnum = new EnumMediaTypesImpl(mTypes, mPosition);
  return S_OK;
}

}  // namespace platform::dshow
