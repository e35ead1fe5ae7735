#include "platform/dshow/CMemAllocator.h"

#include <cstdlib>
#include <new>

namespace platform::dshow {

CMemAllocator::CMemAllocator(const char* inName, IUnknown* inOuter, HRESULT* outResult)
    : CBaseAllocator(inName, inOuter, outResult) {}

CMemAllocator::~CMemAllocator() {
  // Every sample is back by now: nothing holds a reference to a dying allocator.
  std::lock_guard lock(mMutex);
  if (mAllocated) Free();
}

CUnknown* CMemAllocator::CreateInstance(IUnknown* inOuter, HRESULT* outResult) {
  return new (std::nothrow) CMemAllocator("CMemAllocator", inOuter, outResult);
}

HRESULT CMemAllocator::Alloc() {
  const long align = mProperties.cbAlign;
  const long stride = ((mProperties.cbBuffer + mProperties.cbPrefix + align - 1) / align) * align;
  const size_t total = static_cast<size_t>(stride) * static_cast<size_t>(mProperties.cBuffers);
  const size_t alignment = std::max<size_t>(static_cast<size_t>(align), alignof(std::max_align_t));
  mBlock = static_cast<BYTE*>(std::aligned_alloc(alignment, (total + alignment - 1) / alignment * alignment));
  if (mBlock == nullptr) return E_OUTOFMEMORY;
  for (long i = 0; i < mProperties.cBuffers; ++i) {
    HRESULT hr = S_OK;
    BYTE* buffer = mBlock + static_cast<size_t>(stride) * i + mProperties.cbPrefix;
    auto* sample = new (std::nothrow) CMediaSample("Memory sample", this, &hr, buffer, mProperties.cbBuffer);
    if (sample == nullptr) {
      Free();
      return E_OUTOFMEMORY;
    }
    mFree.push_back(sample);
  }
  return S_OK;
}

void CMemAllocator::Free() {
  for (CMediaSample* sample : mFree) delete sample;
  mFree.clear();
  std::free(mBlock);
  mBlock = nullptr;
}

}  // namespace platform::dshow
