#include "platform/dshow/CBaseOutputPin.h"

#include "platform/dshow/CMemAllocator.h"

namespace platform::dshow {

CBaseOutputPin::CBaseOutputPin(const char* inObjectName, CBaseFilter* inFilter, CCritSec* inLock,
                               HRESULT* outResult, LPCOLESTR inName)
    : CBasePin(inObjectName, inFilter, inLock, outResult, inName, PINDIR_OUTPUT) {}

CBaseOutputPin::~CBaseOutputPin() {
  if (mAllocator != nullptr) mAllocator->Release();
  if (mInputPin != nullptr) mInputPin->Release();
}

HRESULT CBaseOutputPin::CheckConnect(IPin* inPin) {
  if (HRESULT hr = CBasePin::CheckConnect(inPin); FAILED(hr)) return hr;
  IMemInputPin* input = nullptr;
  if (FAILED(inPin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input)))) return E_NOINTERFACE;
  if (mInputPin != nullptr) mInputPin->Release();
  mInputPin = input;
  return S_OK;
}

HRESULT CBaseOutputPin::CompleteConnect(IPin*) { return DecideAllocator(mInputPin, &mAllocator); }

HRESULT CBaseOutputPin::BreakConnect() {
  if (mAllocator != nullptr) {
    mAllocator->Decommit();
    mAllocator->Release();
    mAllocator = nullptr;
  }
  if (mInputPin != nullptr) {
    mInputPin->Release();
    mInputPin = nullptr;
  }
  return S_OK;
}

HRESULT CBaseOutputPin::InitAllocator(IMemAllocator** outAllocator) {
  HRESULT hr = S_OK;
  auto* allocator = new CMemAllocator("Output pin allocator", nullptr, &hr);
  allocator->NonDelegatingAddRef();
  if (FAILED(hr)) {
    allocator->NonDelegatingRelease();
    return hr;
  }
  *outAllocator = allocator;
  return S_OK;
}

HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* inPin, IMemAllocator** outAllocator) {
  if (inPin == nullptr) return VFW_E_NO_TRANSPORT;
  *outAllocator = nullptr;
  ALLOCATOR_PROPERTIES request{};
  inPin->GetAllocatorRequirements(&request);
  if (request.cbAlign == 0) request.cbAlign = 1;
  HRESULT hr = inPin->GetAllocator(outAllocator);
  if (SUCCEEDED(hr)) {
    hr = DecideBufferSize(*outAllocator, &request);
    if (SUCCEEDED(hr)) hr = inPin->NotifyAllocator(*outAllocator, FALSE);
    if (SUCCEEDED(hr)) return S_OK;
  }
  if (*outAllocator != nullptr) {
    (*outAllocator)->Release();
    *outAllocator = nullptr;
  }
  hr = InitAllocator(outAllocator);
  if (SUCCEEDED(hr)) {
    hr = DecideBufferSize(*outAllocator, &request);
    if (SUCCEEDED(hr)) hr = inPin->NotifyAllocator(*outAllocator, FALSE);
    if (SUCCEEDED(hr)) return S_OK;
  }
  if (*outAllocator != nullptr) {
    (*outAllocator)->Release();
    *outAllocator = nullptr;
  }
  return hr;
}

HRESULT CBaseOutputPin::Active() { return mAllocator != nullptr ? mAllocator->Commit() : VFW_E_NO_ALLOCATOR; }

HRESULT CBaseOutputPin::Inactive() { return mAllocator != nullptr ? mAllocator->Decommit() : VFW_E_NO_ALLOCATOR; }

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** outSample, REFERENCE_TIME* inStart, REFERENCE_TIME* inEnd,
                                          DWORD inFlags) {
  if (mAllocator == nullptr) return VFW_E_NO_ALLOCATOR;
  return mAllocator->GetBuffer(outSample, inStart, inEnd, inFlags);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* inSample) {
  if (mInputPin == nullptr) return VFW_E_NOT_CONNECTED;
  return mInputPin->Receive(inSample);
}

HRESULT CBaseOutputPin::DeliverEndOfStream() {
  IPin* peer = mConnected;
  return peer != nullptr ? peer->EndOfStream() : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::DeliverBeginFlush() {
  IPin* peer = mConnected;
  return peer != nullptr ? peer->BeginFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::DeliverEndFlush() {
  IPin* peer = mConnected;
  return peer != nullptr ? peer->EndFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME inStart, REFERENCE_TIME inStop, double inRate) {
  IPin* peer = mConnected;
  return peer != nullptr ? peer->NewSegment(inStart, inStop, inRate) : VFW_E_NOT_CONNECTED;
}

}  // namespace platform::dshow
