#include "platform/dshow/CBaseInputPin.h"

#include "platform/dshow/CBaseFilter.h"
#include "platform/dshow/CMemAllocator.h"

namespace platform::dshow {

CBaseInputPin::CBaseInputPin(const char* inObjectName, CBaseFilter* inFilter, CCritSec* inLock, HRESULT* outResult,
                             LPCOLESTR inName)
    : CBasePin(inObjectName, inFilter, inLock, outResult, inName, PINDIR_INPUT) {}

CBaseInputPin::~CBaseInputPin() {
  if (mAllocator != nullptr) mAllocator->Release();
}

HRESULT CBaseInputPin::NonDelegatingQueryInterface(REFIID inIid, void** outObject) {
  if (outObject == nullptr) return E_POINTER;
  if (inIid == IID_IMemInputPin) return GetInterface(static_cast<IMemInputPin*>(this), outObject);
  return CBasePin::NonDelegatingQueryInterface(inIid, outObject);
}

HRESULT CBaseInputPin::GetAllocator(IMemAllocator** outAllocator) {
  if (outAllocator == nullptr) return E_POINTER;
  CAutoLock lock(*mLock);
  if (mAllocator == nullptr) {
    HRESULT hr = S_OK;
    auto* allocator = new CMemAllocator("Input pin allocator", nullptr, &hr);
    allocator->NonDelegatingAddRef();
    if (FAILED(hr)) {
      allocator->NonDelegatingRelease();
      return hr;
    }
    mAllocator = allocator;
  }
  *outAllocator = mAllocator;
  mAllocator->AddRef();
  return S_OK;
}

HRESULT CBaseInputPin::NotifyAllocator(IMemAllocator* inAllocator, BOOL inReadOnly) {
  if (inAllocator == nullptr) return E_POINTER;
  CAutoLock lock(*mLock);
  inAllocator->AddRef();
  if (mAllocator != nullptr) mAllocator->Release();
  mAllocator = inAllocator;
  mReadOnly = inReadOnly != 0;
  return S_OK;
}

HRESULT CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) { return E_NOTIMPL; }

HRESULT CBaseInputPin::CheckStreaming() {
  if (!IsConnected()) return VFW_E_NOT_CONNECTED;
  if (mFlushing) return S_FALSE;
  if (IsStopped()) return VFW_E_WRONG_STATE;
  return S_OK;
}

HRESULT CBaseInputPin::Receive(IMediaSample* inSample) {
  if (inSample == nullptr) return E_POINTER;
  if (const HRESULT hr = CheckStreaming(); hr != S_OK) return hr;
  IMediaSample2* sample2 = nullptr;
  if (SUCCEEDED(inSample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&sample2)))) {
    const HRESULT hr = sample2->GetProperties(sizeof(mSampleProperties), reinterpret_cast<BYTE*>(&mSampleProperties));
    sample2->Release();
    if (FAILED(hr)) return hr;
  } else {
    mSampleProperties = {};
    mSampleProperties.cbData = sizeof(mSampleProperties);
    mSampleProperties.lActual = inSample->GetActualDataLength();
    if (inSample->GetTime(&mSampleProperties.tStart, &mSampleProperties.tStop) == S_OK)
      mSampleProperties.dwSampleFlags |= AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID;
    inSample->GetPointer(&mSampleProperties.pbBuffer);
    mSampleProperties.cbBuffer = inSample->GetSize();
  }
  // A changed type must be one this pin takes.
  if (mSampleProperties.dwSampleFlags & AM_SAMPLE_TYPECHANGED) {
    if (mSampleProperties.pMediaType == nullptr) return VFW_E_INVALIDMEDIATYPE;
    const CMediaType type(*mSampleProperties.pMediaType);
    if (CheckMediaType(&type) != S_OK) {
      Filter()->NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
      return VFW_E_INVALIDMEDIATYPE;
    }
  }
  return S_OK;
}

HRESULT CBaseInputPin::ReceiveMultiple(IMediaSample** inSamples, long inCount, long* outProcessed) {
  if (inSamples == nullptr || outProcessed == nullptr) return E_POINTER;
  *outProcessed = 0;
  HRESULT hr = S_OK;
  while (inCount-- > 0) {
    hr = Receive(inSamples[*outProcessed]);
    if (hr != S_OK) break;
    ++*outProcessed;
  }
  return hr;
}

HRESULT CBaseInputPin::ReceiveCanBlock() { return S_OK; }

HRESULT CBaseInputPin::BeginFlush() {
  mFlushing = true;
  return S_OK;
}

HRESULT CBaseInputPin::EndFlush() {
  mFlushing = false;
  return S_OK;
}

HRESULT CBaseInputPin::Inactive() {
  CAutoLock lock(*mLock);
  mFlushing = false;
  return mAllocator != nullptr ? mAllocator->Decommit() : S_OK;
}

HRESULT CBaseInputPin::BreakConnect() {
  CAutoLock lock(*mLock);
  if (mAllocator != nullptr) {
    mAllocator->Decommit();
    mAllocator->Release();
    mAllocator = nullptr;
  }
  return S_OK;
}

}  // namespace platform::dshow
