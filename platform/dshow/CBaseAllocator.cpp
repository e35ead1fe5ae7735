#include "platform/dshow/CBaseAllocator.h"

namespace platform::dshow {

CBaseAllocator::CBaseAllocator(const char* inName, IUnknown* inOuter, HRESULT*) : CUnknown(inName, inOuter) {}

CBaseAllocator::~CBaseAllocator() = default;

HRESULT CBaseAllocator::NonDelegatingQueryInterface(REFIID inIid, void** outObject) {
  if (outObject == nullptr) return E_POINTER;
  if (inIid == IID_IMemAllocator) return GetInterface(static_cast<IMemAllocator*>(this), outObject);
  return CUnknown::NonDelegatingQueryInterface(inIid, outObject);
}

HRESULT CBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES* inRequest, ALLOCATOR_PROPERTIES* outActual) {
  if (inRequest == nullptr || outActual == nullptr) return E_POINTER;
  std::lock_guard lock(mMutex);
  *outActual = {};
  if (mCommitted) return VFW_E_ALREADY_COMMITTED;
  if (mOutstanding != 0 || mAllocated) return VFW_E_BUFFERS_OUTSTANDING;
  if (inRequest->cBuffers <= 0 || inRequest->cbBuffer <= 0 || inRequest->cbPrefix < 0) return E_INVALIDARG;
  ALLOCATOR_PROPERTIES properties = *inRequest;
  if (properties.cbAlign <= 0) properties.cbAlign = 1;
  // The alignment must be a power of two.
  if ((properties.cbAlign & (properties.cbAlign - 1)) != 0) return VFW_E_BADALIGN;
  mProperties = properties;
  mPropertiesSet = true;
  *outActual = properties;
  return S_OK;
}

HRESULT CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES* outProperties) {
  if (outProperties == nullptr) return E_POINTER;
  std::lock_guard lock(mMutex);
  *outProperties = mProperties;
  return S_OK;
}

HRESULT CBaseAllocator::Commit() {
  std::lock_guard lock(mMutex);
  if (mCommitted) return S_OK;
  if (!mPropertiesSet) return VFW_E_SIZENOTSET;
  if (!mAllocated) {
    if (const HRESULT hr = Alloc(); FAILED(hr)) return hr;
    mAllocated = true;
  }
  mCommitted = true;
  return S_OK;
}

HRESULT CBaseAllocator::Decommit() {
  std::lock_guard lock(mMutex);
  if (!mCommitted) return S_OK;
  mCommitted = false;
  if (mOutstanding == 0 && mAllocated) {
    Free();
    mAllocated = false;
  }
  // Whoever waits in GetBuffer learns of the decommit.
  mChanged.notify_all();
  return S_OK;
}

HRESULT CBaseAllocator::GetBuffer(IMediaSample** outSample, REFERENCE_TIME*, REFERENCE_TIME*, DWORD inFlags) {
  if (outSample == nullptr) return E_POINTER;
  *outSample = nullptr;
  std::unique_lock lock(mMutex);
  for (;;) {
    if (!mCommitted) return VFW_E_NOT_COMMITTED;
    if (!mFree.empty()) break;
    if (inFlags & AM_GBF_NOWAIT) return VFW_E_TIMEOUT;
    ++mWaiting;
    mChanged.wait(lock);
    --mWaiting;
  }
  CMediaSample* sample = mFree.back();
  mFree.pop_back();
  ++mOutstanding;
  // Each sample out keeps the allocator alive.
  NonDelegatingAddRef();
  sample->ResetForReuse();
  *outSample = sample;
  return S_OK;
}

HRESULT CBaseAllocator::ReleaseBuffer(IMediaSample* inSample) {
  if (inSample == nullptr) return E_POINTER;
  {
    std::lock_guard lock(mMutex);
    mFree.push_back(static_cast<CMediaSample*>(inSample));
    --mOutstanding;
    if (!mCommitted && mOutstanding == 0 && mAllocated) {
      Free();
      mAllocated = false;
    }
    mChanged.notify_all();
  }
  NonDelegatingRelease();
  return S_OK;
}

long CBaseAllocator::OutstandingCount() {
  std::lock_guard lock(mMutex);
  return mOutstanding;
}

long CBaseAllocator::WaitingCount() {
  std::lock_guard lock(mMutex);
  return mWaiting;
}

}  // namespace platform::dshow
