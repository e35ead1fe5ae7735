#include "platform/dshow/CBasePin.h"

#include <algorithm>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/TaskMemory.h"
#include "platform/dshow/CBaseFilter.h"
#include "platform/dshow/EnumPinsImpl.h"

namespace platform::dshow {

CBasePin::CBasePin(const char* inObjectName, CBaseFilter* inFilter, CCritSec* inLock, HRESULT* outResult,
                   LPCOLESTR inName, PIN_DIRECTION inDirection)
    : CUnknown(inObjectName, nullptr),
      mName(inName != nullptr ? inName : u""),
      mFilter(inFilter),
      mLock(inLock),
      mDirection(inDirection) {
  if (outResult != nullptr && inFilter == nullptr) *outResult = E_POINTER;
}

CBasePin::~CBasePin() {
  if (mConnected != nullptr) mConnected->Release();
}

HRESULT CBasePin::NonDelegatingQueryInterface(REFIID inIid, void** outObject) {
  if (outObject == nullptr) return E_POINTER;
  if (inIid == IID_IPin) return GetInterface(static_cast<IPin*>(this), outObject);
  if (inIid == IID_IQualityControl) return GetInterface(static_cast<IQualityControl*>(this), outObject);
  return CUnknown::NonDelegatingQueryInterface(inIid, outObject);
}

ULONG CBasePin::NonDelegatingAddRef() { return mFilter->AddRef(); }
ULONG CBasePin::NonDelegatingRelease() { return mFilter->Release(); }

bool CBasePin::IsStopped() { return mFilter->IsStopped(); }

HRESULT CBasePin::Connect(IPin* inReceivePin, const AM_MEDIA_TYPE* inType) {
  if (inReceivePin == nullptr) return E_POINTER;
  CAutoLock lock(*mLock);
  if (mConnected != nullptr) return VFW_E_ALREADY_CONNECTED;
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  CMediaType type;
  if (inType != nullptr) type = *inType;
  return AgreeMediaType(inReceivePin, inType != nullptr ? &type : nullptr);
}

HRESULT CBasePin::AgreeMediaType(IPin* inReceivePin, const CMediaType* inType) {
  if (inType != nullptr && !inType->IsPartiallySpecified()) return AttemptConnection(inReceivePin, inType);
  HRESULT failure = VFW_E_NO_ACCEPTABLE_TYPES;
  for (int pass = 0; pass < 2; ++pass) {
    const bool mine = (pass == 0) == mTryMyTypesFirst;
    ComPtr<IEnumMediaTypes> types;
    const HRESULT hr = mine ? EnumMediaTypes(types.ReleaseAndGetAddressOf())
                            : inReceivePin->EnumMediaTypes(types.ReleaseAndGetAddressOf());
    if (FAILED(hr) || !types) continue;
    const HRESULT tried = TryMediaTypes(inReceivePin, inType, types.Get());
    if (SUCCEEDED(tried)) return tried;
    // A type that was agreed but refused says more than running out of types.
    if (tried != VFW_E_NO_ACCEPTABLE_TYPES) failure = tried;
  }
  return failure;
}

HRESULT CBasePin::TryMediaTypes(IPin* inReceivePin, const CMediaType* inType, IEnumMediaTypes* inEnum) {
  HRESULT failure = VFW_E_NO_ACCEPTABLE_TYPES;
  for (;;) {
    AM_MEDIA_TYPE* next = nullptr;
    ULONG fetched = 0;
    if (inEnum->Next(1, &next, &fetched) != S_OK || fetched != 1) break;
    CMediaType candidate(*next);
    DeleteMediaType(next);
    if (inType != nullptr && !inType->MatchesPartial(&candidate)) continue;
    const HRESULT hr = AttemptConnection(inReceivePin, &candidate);
    if (SUCCEEDED(hr)) return hr;
    // A type one side refuses only means there is no common type yet.
    if (hr != VFW_E_TYPE_NOT_ACCEPTED) failure = hr;
  }
  return failure;
}

HRESULT CBasePin::AttemptConnection(IPin* inReceivePin, const CMediaType* inType) {
  if (HRESULT hr = CheckConnect(inReceivePin); FAILED(hr)) {
    BreakConnect();
    return hr;
  }
  if (CheckMediaType(inType) != S_OK) {
    BreakConnect();
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  mConnected = inReceivePin;
  mConnected->AddRef();
  HRESULT hr = SetMediaType(inType);
  if (SUCCEEDED(hr)) hr = inReceivePin->ReceiveConnection(static_cast<IPin*>(this), inType);
  if (SUCCEEDED(hr)) {
    hr = CompleteConnect(inReceivePin);
    if (SUCCEEDED(hr)) return S_OK;
    inReceivePin->Disconnect();
  }
  ForgetConnection();
  BreakConnect();
  return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
}

void CBasePin::ForgetConnection() {
  if (mConnected != nullptr) {
    mConnected->Release();
    mConnected = nullptr;
  }
  mMediaType = CMediaType();
}

HRESULT CBasePin::ReceiveConnection(IPin* inConnector, const AM_MEDIA_TYPE* inType) {
  if (inConnector == nullptr || inType == nullptr) return E_POINTER;
  CAutoLock lock(*mLock);
  if (mConnected != nullptr) return VFW_E_ALREADY_CONNECTED;
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  if (HRESULT hr = CheckConnect(inConnector); FAILED(hr)) {
    BreakConnect();
    return hr;
  }
  const CMediaType type(*inType);
  if (CheckMediaType(&type) != S_OK) {
    BreakConnect();
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  mConnected = inConnector;
  mConnected->AddRef();
  HRESULT hr = SetMediaType(&type);
  if (SUCCEEDED(hr)) hr = CompleteConnect(inConnector);
  if (SUCCEEDED(hr)) return S_OK;
  ForgetConnection();
  BreakConnect();
  return hr;
}

HRESULT CBasePin::Disconnect() {
  CAutoLock lock(*mLock);
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  if (mConnected == nullptr) return S_FALSE;
  const HRESULT hr = BreakConnect();
  if (FAILED(hr)) return hr;
  ForgetConnection();
  return S_OK;
}

HRESULT CBasePin::ConnectedTo(IPin** outPin) {
  if (outPin == nullptr) return E_POINTER;
  CAutoLock lock(*mLock);
  *outPin = mConnected;
  if (mConnected == nullptr) return VFW_E_NOT_CONNECTED;
  mConnected->AddRef();
  return S_OK;
}

HRESULT CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* outType) {
  if (outType == nullptr) return E_POINTER;
  CAutoLock lock(*mLock);
  if (mConnected == nullptr) {
    CMediaType empty;
    *outType = empty;
    outType->cbFormat = 0;
    outType->pbFormat = nullptr;
    outType->pUnk = nullptr;
    return VFW_E_NOT_CONNECTED;
  }
  return CopyMediaType(outType, &mMediaType);
}

HRESULT CBasePin::QueryPinInfo(PIN_INFO* outInfo) {
  if (outInfo == nullptr) return E_POINTER;
  outInfo->pFilter = static_cast<IBaseFilter*>(mFilter);
  mFilter->AddRef();
  const size_t length = std::min(mName.size(), MAX_PIN_NAME - 1);
  std::copy_n(mName.begin(), length, outInfo->achName);
  outInfo->achName[length] = u'\0';
  outInfo->dir = mDirection;
  return S_OK;
}

HRESULT CBasePin::QueryDirection(PIN_DIRECTION* outDirection) {
  if (outDirection == nullptr) return E_POINTER;
  *outDirection = mDirection;
  return S_OK;
}

HRESULT CBasePin::QueryId(LPOLESTR* outId) {
  if (outId == nullptr) return E_POINTER;
  auto* text = static_cast<OLECHAR*>(CoTaskMemAlloc((mName.size() + 1) * sizeof(OLECHAR)));
  if (text == nullptr) return E_OUTOFMEMORY;
  std::copy(mName.begin(), mName.end(), text);
  text[mName.size()] = u'\0';
  *outId = text;
  return S_OK;
}

HRESULT CBasePin::QueryAccept(const AM_MEDIA_TYPE* inType) {
  if (inType == nullptr) return E_POINTER;
  const CMediaType type(*inType);
  return CheckMediaType(&type) == S_OK ? S_OK : S_FALSE;
}

HRESULT CBasePin::EnumMediaTypes(IEnumMediaTypes** outEnum) {
  if (outEnum == nullptr) return E_POINTER;
  std::vector<CMediaType> types;
  {
    CAutoLock lock(*mLock);
    for (int i = 0; i < 4096; ++i) {
      CMediaType type;
      if (GetMediaType(i, &type) != S_OK) break;
      types.push_back(type);
    }
  }
  *outEnum = new EnumMediaTypesImpl(std::move(types));
  return S_OK;
}

HRESULT CBasePin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }

HRESULT CBasePin::EndOfStream() { return S_OK; }

HRESULT CBasePin::NewSegment(REFERENCE_TIME inStart, REFERENCE_TIME inStop, double inRate) {
  mSegmentStart = inStart;
  mSegmentStop = inStop;
  mSegmentRate = inRate;
  return S_OK;
}

HRESULT CBasePin::Notify(IBaseFilter*, Quality) { return E_NOTIMPL; }

HRESULT CBasePin::SetSink(IQualityControl* inSink) {
  mQualitySink = inSink;
  return S_OK;
}

HRESULT CBasePin::GetMediaType(int, CMediaType*) { return VFW_S_NO_MORE_ITEMS; }

HRESULT CBasePin::SetMediaType(const CMediaType* inType) { return mMediaType.Set(*inType); }

HRESULT CBasePin::CheckConnect(IPin* inPin) {
  PIN_DIRECTION direction;
  if (HRESULT hr = inPin->QueryDirection(&direction); FAILED(hr)) return hr;
  return direction == mDirection ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CBasePin::BreakConnect() { return S_OK; }
HRESULT CBasePin::CompleteConnect(IPin*) { return S_OK; }
HRESULT CBasePin::Active() { return S_OK; }
HRESULT CBasePin::Inactive() { return S_OK; }
HRESULT CBasePin::Run(REFERENCE_TIME) { return S_OK; }

}  // namespace platform::dshow
