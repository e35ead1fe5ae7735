#include "platform/mf/MemoryBufferImpl.h"

#include <cstring>
#include <new>

#include "platform/mf/MfCodes.h"
#include "platform/mf/MfInject.h"

namespace platform::mf {

namespace {
constexpr size_t kAlignment = 16;
}  // namespace

MemoryBufferImpl* MemoryBufferImpl::Create(DWORD inMaxLength) {
  // aligned_alloc wants a multiple of the alignment, and one byte at least.
  const size_t size = (static_cast<size_t>(inMaxLength) + kAlignment) / kAlignment * kAlignment;
  auto* memory = static_cast<BYTE*>(std::aligned_alloc(kAlignment, size));
  if (memory == nullptr) return nullptr;
  std::memset(memory, 0, size);
  auto* buffer = new (std::nothrow) MemoryBufferImpl(memory, inMaxLength);
  if (buffer == nullptr) std::free(memory);
  return buffer;
}

MemoryBufferImpl::MemoryBufferImpl(BYTE* inMemory, DWORD inMaxLength) : mMemory(inMemory), mMaxLength(inMaxLength) {}

HRESULT MemoryBufferImpl::Lock(BYTE** outBuffer, DWORD* outMaxLength, DWORD* outCurrentLength) {
  if (outBuffer == nullptr) return E_POINTER;
  *outBuffer = nullptr;
  if (outMaxLength != nullptr) *outMaxLength = 0;
  if (outCurrentLength != nullptr) *outCurrentLength = 0;
  VEK_MF_INJECTION_POINT("IMFMediaBuffer::Lock");
  std::lock_guard lock(mMutex);
  ++mLocks;
  *outBuffer = mMemory.get();
  if (outMaxLength != nullptr) *outMaxLength = mMaxLength;
  if (outCurrentLength != nullptr) *outCurrentLength = mCurrentLength;
  return S_OK;
}

HRESULT MemoryBufferImpl::Unlock() {
  VEK_MF_INJECTION_POINT("IMFMediaBuffer::Unlock");
  std::lock_guard lock(mMutex);
  if (mLocks == 0) return MF_E_INVALIDREQUEST;
  --mLocks;
  return S_OK;
}

HRESULT MemoryBufferImpl::GetCurrentLength(DWORD* outLength) {
  if (outLength == nullptr) return E_POINTER;
  *outLength = 0;
  VEK_MF_INJECTION_POINT("IMFMediaBuffer::GetCurrentLength");
  std::lock_guard lock(mMutex);
  *outLength = mCurrentLength;
  return S_OK;
}

HRESULT MemoryBufferImpl::SetCurrentLength(DWORD inLength) {
  VEK_MF_INJECTION_POINT("IMFMediaBuffer::SetCurrentLength");
  if (inLength > mMaxLength) return E_INVALIDARG;
  std::lock_guard lock(mMutex);
  mCurrentLength = inLength;
  return S_OK;
}

HRESULT MemoryBufferImpl::GetMaxLength(DWORD* outLength) {
  if (outLength == nullptr) return E_POINTER;
  *outLength = 0;
  VEK_MF_INJECTION_POINT("IMFMediaBuffer::GetMaxLength");
  *outLength = mMaxLength;
  return S_OK;
}

}  // namespace platform::mf
