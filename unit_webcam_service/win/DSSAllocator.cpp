#include "unit_webcam_service/win/DSSAllocator.h"

#include "unit_webcam_service/win/DSSVideoRenderer.h"
#include "unit_webcam_service/win/VekMediaSample.h"
#include "vek/Diagnostics.h"
#include "vek/SmartAllocator.h"

#include <algorithm>

namespace lumora {

using namespace platform::com;
using namespace platform::dshow;

namespace {
// The pool keeps buffers of at least this size ready (a 640 x 360 frame of four bytes a pixel
// rounds up to it), so a small change of format reuses them.
constexpr uint32_t kMinimumReadyBufferSize = 528000;
constexpr int kReadyBufferCount = 4;
}  // namespace

template <class T>
DSSAllocator<T>::DSSAllocator(DSSVideoRenderer<T>* inRenderer, CCritSec* inFilterLock)
    : CUnknown("DSS Allocator", nullptr), mRenderer(inRenderer), mFilterLock(inFilterLock) {}

template <class T>
HRESULT DSSAllocator<T>::NonDelegatingQueryInterface(REFIID inIid, void** outObject) {
  if (outObject == nullptr) return E_POINTER;
  if (inIid == IID_IMemAllocator) return GetInterface(static_cast<IMemAllocator*>(this), outObject);
  return CUnknown::NonDelegatingQueryInterface(inIid, outObject);
}

template <class T>
ULONG DSSAllocator<T>::NonDelegatingAddRef() {
  return mRenderer->AddRef();
}

template <class T>
ULONG DSSAllocator<T>::NonDelegatingRelease() {
  return mRenderer->Release();
}

template <class T>
HRESULT DSSAllocator<T>::SetProperties(ALLOCATOR_PROPERTIES* inRequest, ALLOCATOR_PROPERTIES* outActual) {
  CAutoLock lock(*mFilterLock);
  if (inRequest == nullptr || outActual == nullptr) return E_POINTER;
  *outActual = ALLOCATOR_PROPERTIES{};
  VerifyCondition(inRequest->cbBuffer > 0, __FILE__, __LINE__, "pRequest->cbBuffer > 0");
  if (mCommitted) return VFW_E_ALREADY_COMMITTED;
  *outActual = *inRequest;
  mProperties = *inRequest;
  mPropertiesSet = true;
  return S_OK;
}

template <class T>
HRESULT DSSAllocator<T>::GetProperties(ALLOCATOR_PROPERTIES* outProperties) {
  if (outProperties == nullptr) return E_POINTER;
  CAutoLock lock(*mFilterLock);
  *outProperties = mProperties;
  return S_OK;
}

template <class T>
HRESULT DSSAllocator<T>::Commit() {
  CAutoLock lock(*mFilterLock);
  if (mCommitted) return S_OK;
  mCommitted = true;
  AddRef();
  const uint32_t size = std::max<uint32_t>(mProperties.cbBuffer > 0 ? uint32_t(mProperties.cbBuffer) : 0u,
                                           kMinimumReadyBufferSize);
  mRenderer->GetBufferPool()->Preallocate(size, kReadyBufferCount);
  return S_OK;
}

template <class T>
HRESULT DSSAllocator<T>::Decommit() {
  bool release = false;
  {
    CAutoLock lock(*mFilterLock);
    if (mCommitted) {
      mCommitted = false;
      release = true;
    }
  }
  // The renderer may end with this reference: nothing of it is touched afterwards.
  if (release) Release();
  return S_OK;
}

template <class T>
HRESULT DSSAllocator<T>::GetBuffer(IMediaSample** outSample, REFERENCE_TIME*, REFERENCE_TIME*, DWORD) {
  CAutoLock lock(*mFilterLock);
  if (outSample == nullptr) return E_POINTER;
  *outSample = nullptr;
  if (!mCommitted) return VFW_E_NOT_COMMITTED;
  bool typeChanged = false;
  const vek::gfx::ImageDescriptor layout = mRenderer->GetOutputLayout();
  if (layout != mRenderer->GetFirstLayout()) {
    // The format changed after the first connection: buffers of the new size, and the new type on
    // the sample so that the upstream filter learns of it.
    const uint32_t size = layout.GetDataSize();
    if (long(size) != mProperties.cbBuffer) {
      Decommit();
      mProperties.cbBuffer = long(size);
      if (FAILED(Commit())) return E_FAIL;
      typeChanged = true;
    }
  }
  if (mProperties.cbBuffer <= 0) return E_FAIL;
  auto* buffer = static_cast<BYTE*>(mRenderer->GetBufferPool()->Alloc(uint32_t(mProperties.cbBuffer)));
  if (buffer == nullptr) return E_FAIL;
  HRESULT hr = S_OK;
  auto* sample = new VekMediaSample(this, buffer, mProperties.cbBuffer, &hr);
  ++mOutstanding;
  AddRef();  // for the sample: the allocator outlives every sample it gave out
  if (typeChanged) {
    CMediaType type = mRenderer->GetConnectionType();
    sample->SetMediaType(&type);
  }
  *outSample = sample;
  return S_OK;
}

template <class T>
HRESULT DSSAllocator<T>::ReleaseBuffer(IMediaSample* inSample) {
  if (inSample == nullptr) return E_POINTER;
  BYTE* buffer = nullptr;
  if (SUCCEEDED(inSample->GetPointer(&buffer)) && buffer != nullptr) {
    mRenderer->GetBufferPool()->Free(buffer);
    --mOutstanding;
  }
  delete static_cast<VekMediaSample*>(inSample);
  Release();  // the sample's reference; may end the renderer
  return S_OK;
}

template <class T>
long DSSAllocator<T>::GetBufferCount() {
  CAutoLock lock(*mFilterLock);
  return mProperties.cBuffers;
}

template class DSSAllocator<CBaseRenderer>;
template class DSSAllocator<CBaseVideoRenderer>;

}  // namespace lumora
