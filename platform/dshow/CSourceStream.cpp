#include "platform/dshow/CSourceStream.h"

#include "platform/com/ComPtr.h"
#include "platform/dshow/CSource.h"

namespace platform::dshow {

CSourceStream::CSourceStream(const char* inObjectName, HRESULT* outResult, CSource* inFilter, LPCOLESTR inName)
    : CBaseOutputPin(inObjectName, inFilter, inFilter->StateLock(), outResult, inName), mSource(inFilter) {
  inFilter->AddPin(this);
}

CSourceStream::~CSourceStream() {
  StopThread();
  mSource->RemovePin(this);
}

HRESULT CSourceStream::OnThreadCreate() { return S_OK; }
HRESULT CSourceStream::OnThreadDestroy() { return S_OK; }
HRESULT CSourceStream::OnThreadStartPlay() { return S_OK; }

HRESULT CSourceStream::CheckMediaType(const CMediaType* inType) {
  for (int i = 0;; ++i) {
    CMediaType offered;
    if (GetMediaType(i, &offered) != S_OK) return E_FAIL;
    if (offered == *inType) return S_OK;
  }
}

HRESULT CSourceStream::Active() {
  CAutoLock lock(*mLock);
  if (const HRESULT hr = CBaseOutputPin::Active(); FAILED(hr)) return hr;
  if (!mThread.joinable()) StartThread();
  return S_OK;
}

HRESULT CSourceStream::Inactive() {
  // The allocator goes first so that a thread waiting for a buffer wakes up.
  const HRESULT hr = CBaseOutputPin::Inactive();
  StopThread();
  return hr;
}

void CSourceStream::StartThread() {
  mStopRequested = false;
  if (FAILED(OnThreadCreate())) return;
  mThread = std::thread([this] {
    DoBufferProcessingLoop();
    OnThreadDestroy();
  });
}

void CSourceStream::StopThread() {
  mStopRequested = true;
  if (mThread.joinable() && mThread.get_id() != std::this_thread::get_id()) mThread.join();
}

HRESULT CSourceStream::RestartStreaming(const std::function<void()>& inChange, REFERENCE_TIME inSegmentStart,
                                        double inRate) {
  const bool running = mThread.joinable();
  if (running) {
    mStopRequested = true;
    // Lets a sample held downstream go, so the thread can see the stop.
    DeliverBeginFlush();
    StopThread();
    DeliverEndFlush();
  }
  inChange();
  if (IsConnected()) DeliverNewSegment(inSegmentStart, INT64_MAX, inRate);
  if (running && mSource->IsActive()) StartThread();
  return S_OK;
}

HRESULT CSourceStream::DoBufferProcessingLoop() {
  OnThreadStartPlay();
  while (!mStopRequested) {
    IMediaSample* sample = nullptr;
    HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;  // decommitted: the filter is stopping
    if (mStopRequested) {
      sample->Release();
      break;
    }
    hr = FillBuffer(sample);
    if (hr == S_OK) {
      hr = Deliver(sample);
      sample->Release();
      if (FAILED(hr)) {
        // A stopped downstream filter says so; anything else is a stream error.
        if (hr != VFW_E_WRONG_STATE && hr != VFW_E_NOT_CONNECTED)
          mSource->NotifyEvent(EC_ERRORABORT, hr, 0);
        return hr;
      }
    } else if (hr == S_FALSE) {
      sample->Release();
      DeliverEndOfStream();
      return S_OK;
    } else {
      sample->Release();
      // A fill cut short by a stop is no stream error.
      if (mStopRequested) break;
      DeliverEndOfStream();
      mSource->NotifyEvent(EC_ERRORABORT, hr, 0);
      return hr;
    }
  }
  return S_OK;
}

}  // namespace platform::dshow
