#include "platform/dshow/EnumMonikerImpl.h"

namespace platform::dshow {

HRESULT EnumMonikerImpl::Next(ULONG inCount, IMoniker** outMonikers, ULONG* outFetched) {
  if (outMonikers == nullptr) return E_POINTER;
  // As in COM, the count may only be left out when one moniker is asked for.
  if (outFetched == nullptr && inCount != 1) return E_INVALIDARG;
  std::lock_guard lock(mMutex);
  ULONG fetched = 0;
  while (fetched < inCount && mPosition < mMonikers->size()) {
    (*mMonikers)[mPosition++].CopyTo(&outMonikers[fetched]);
    ++fetched;
  }
  if (outFetched != nullptr) *outFetched = fetched;
  return fetched == inCount ? S_OK : S_FALSE;
}

HRESULT EnumMonikerImpl::Skip(ULONG inCount) {
  std::lock_guard lock(mMutex);
  const size_t left = mMonikers->size() - mPosition;
  mPosition += std::min<size_t>(left, inCount);
  return inCount <= left ? S_OK : S_FALSE;
}

HRESULT EnumMonikerImpl::Reset() {
  std::lock_guard lock(mMutex);
  mPosition = 0;
  return S_OK;
}

HRESULT EnumMonikerImpl::Clone(IEnumMoniker** outEnum) {
  if (outEnum == nullptr) return E_POINTER;
  std::lock_guard lock(mMutex);
  *outEnum = new EnumMonikerImpl(mMonikers, mPosition);
  return S_OK;
}

}  // namespace platform::dshow
