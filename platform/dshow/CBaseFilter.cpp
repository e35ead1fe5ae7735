#include "platform/dshow/CBaseFilter.h"

#include <algorithm>

#include "platform/com/TaskMemory.h"
#include "platform/dshow/CBasePin.h"
#include "platform/dshow/EnumPinsImpl.h"

namespace platform::dshow {

CBaseFilter::CBaseFilter(const char* inObjectName, IUnknown* inOuter, CCritSec* inLock, REFCLSID inClsid)
    : CUnknown(inObjectName, inOuter), mLock(inLock), mClsid(inClsid) {}

CBaseFilter::~CBaseFilter() {
  if (mClock != nullptr) mClock->Release();
}

HRESULT CBaseFilter::NonDelegatingQueryInterface(REFIID inIid, void** outObject) {
  if (outObject == nullptr) return E_POINTER;
  if (inIid == IID_IBaseFilter || inIid == IID_IMediaFilter || inIid == IPersist::kIid)
    return GetInterface(static_cast<IBaseFilter*>(this), outObject);
  return CUnknown::NonDelegatingQueryInterface(inIid, outObject);
}

HRESULT CBaseFilter::GetClassID(CLSID* outClassId) {
  if (outClassId == nullptr) return E_POINTER;
  *outClassId = mClsid;
  return S_OK;
}

HRESULT CBaseFilter::Stop() {
  CAutoLock lock(*mLock);
  HRESULT result = S_OK;
  if (mState != State_Stopped) {
    for (int i = 0, n = GetPinCount(); i < n; ++i) {
      CBasePin* pin = GetPin(i);
      if (pin != nullptr && pin->IsConnected()) {
        const HRESULT hr = pin->Inactive();
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
      }
    }
  }
  mState = State_Stopped;
  return result;
}

HRESULT CBaseFilter::Pause() {
  CAutoLock lock(*mLock);
  if (mState == State_Stopped) {
    for (int i = 0, n = GetPinCount(); i < n; ++i) {
      CBasePin* pin = GetPin(i);
      if (pin != nullptr && pin->IsConnected()) {
        if (const HRESULT hr = pin->Active(); FAILED(hr)) return hr;
      }
    }
  }
  mState = State_Paused;
  return S_OK;
}

HRESULT CBaseFilter::Run(REFERENCE_TIME inStart) {
  CAutoLock lock(*mLock);
  mStart = inStart;
  if (mState == State_Stopped) {
    if (const HRESULT hr = Pause(); FAILED(hr)) return hr;
  }
  if (mState != State_Running) {
    for (int i = 0, n = GetPinCount(); i < n; ++i) {
      CBasePin* pin = GetPin(i);
      if (pin != nullptr && pin->IsConnected()) {
        if (const HRESULT hr = pin->Run(inStart); FAILED(hr)) return hr;
      }
    }
  }
  mState = State_Running;
  return S_OK;
}

HRESULT CBaseFilter::GetState(DWORD, FILTER_STATE* outState) {
  if (outState == nullptr) return E_POINTER;
  *outState = State();
  return S_OK;
}

HRESULT CBaseFilter::SetSyncSource(IReferenceClock* inClock) {
  CAutoLock lock(*mLock);
  if (inClock != nullptr) inClock->AddRef();
  if (mClock != nullptr) mClock->Release();
  mClock = inClock;
  return S_OK;
}

HRESULT CBaseFilter::GetSyncSource(IReferenceClock** outClock) {
  if (outClock == nullptr) return E_POINTER;
  CAutoLock lock(*mLock);
  *outClock = mClock;
  if (mClock != nullptr) mClock->AddRef();
  return S_OK;
}

HRESULT CBaseFilter::EnumPins(IEnumPins** outEnum) {
  if (outEnum == nullptr) return E_POINTER;
  std::vector<ComPtr<IPin>> pins;
  {
    CAutoLock lock(*mLock);
    for (int i = 0, n = GetPinCount(); i < n; ++i)
      if (CBasePin* pin = GetPin(i)) pins.emplace_back(static_cast<IPin*>(pin));
  }
  *outEnum = new EnumPinsImpl(std::move(pins));
  return S_OK;
}

HRESULT CBaseFilter::FindPin(LPCOLESTR inId, IPin** outPin) {
  if (outPin == nullptr) return E_POINTER;
  *outPin = nullptr;
  if (inId == nullptr) return E_POINTER;
  CAutoLock lock(*mLock);
  for (int i = 0, n = GetPinCount(); i < n; ++i) {
    CBasePin* pin = GetPin(i);
    if (pin != nullptr && pin->PinName() == inId) {
      *outPin = pin;
      pin->AddRef();
      return S_OK;
    }
  }
  return VFW_E_NOT_FOUND;
}

HRESULT CBaseFilter::QueryFilterInfo(FILTER_INFO* outInfo) {
  if (outInfo == nullptr) return E_POINTER;
  CAutoLock lock(*mLock);
  const size_t length = std::min(mName.size(), MAX_FILTER_NAME - 1);
  std::copy_n(mName.begin(), length, outInfo->achName);
  outInfo->achName[length] = u'\0';
  outInfo->pGraph = mGraph;
  if (mGraph != nullptr) mGraph->AddRef();
  return S_OK;
}

HRESULT CBaseFilter::JoinFilterGraph(IFilterGraph* inGraph, LPCOLESTR inName) {
  CAutoLock lock(*mLock);
  mGraph = inGraph;
  mSink = nullptr;
  if (inGraph != nullptr) {
    IMediaEventSink* sink = nullptr;
    if (SUCCEEDED(inGraph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink)))) {
      // Weak, like the graph pointer.
      mSink = sink;
      sink->Release();
    }
  }
  mName = inName != nullptr ? std::u16string(inName) : std::u16string();
  return S_OK;
}

HRESULT CBaseFilter::QueryVendorInfo(LPOLESTR* outVendorInfo) {
  if (outVendorInfo != nullptr) *outVendorInfo = nullptr;
  return E_NOTIMPL;
}

HRESULT CBaseFilter::StreamTime(REFERENCE_TIME& outTime) {
  CAutoLock lock(*mLock);
  if (mClock == nullptr) return VFW_E_NO_CLOCK;
  REFERENCE_TIME now = 0;
  if (const HRESULT hr = mClock->GetTime(&now); FAILED(hr)) return hr;
  outTime = now - mStart;
  return S_OK;
}

HRESULT CBaseFilter::NotifyEvent(long inCode, LONG_PTR inParam1, LONG_PTR inParam2) {
  IMediaEventSink* sink = mSink;
  if (sink == nullptr) return E_NOTIMPL;
  // The completion of a renderer names it, as the graph counts completions per renderer.
  if (inCode == EC_COMPLETE && inParam2 == 0) inParam2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
  return sink->Notify(inCode, inParam1, inParam2);
}

bool CBaseFilter::IsActive() {
  CAutoLock lock(*mLock);
  return mState != State_Stopped;
}

bool CBaseFilter::IsStopped() {
  CAutoLock lock(*mLock);
  return mState == State_Stopped;
}

FILTER_STATE CBaseFilter::State() {
  CAutoLock lock(*mLock);
  return mState;
}

}  // namespace platform::dshow
