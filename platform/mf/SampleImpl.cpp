#include "platform/mf/SampleImpl.h"

#include "platform/mf/MfCodes.h"
#include "platform/mf/MfInject.h"

namespace platform::mf {

HRESULT SampleImpl::GetSampleFlags(DWORD* outFlags) {
  if (outFlags == nullptr) return E_POINTER;
  *outFlags = 0;
  VEK_MF_INJECTION_POINT("IMFSample::GetSampleFlags");
  std::lock_guard lock(mMutex);
  *outFlags = mFlags;
  return S_OK;
}

HRESULT SampleImpl::SetSampleFlags(DWORD inFlags) {
  VEK_MF_INJECTION_POINT("IMFSample::SetSampleFlags");
  std::lock_guard lock(mMutex);
  mFlags = inFlags;
  return S_OK;
}

HRESULT SampleImpl::GetSampleTime(LONGLONG* outTime) {
  if (outTime == nullptr) return E_POINTER;
  *outTime = 0;
  VEK_MF_INJECTION_POINT("IMFSample::GetSampleTime");
  std::lock_guard lock(mMutex);
  if (!mTime) return MF_E_NO_SAMPLE_TIMESTAMP;
  *outTime = *mTime;
  return S_OK;
}

HRESULT SampleImpl::SetSampleTime(LONGLONG inTime) {
  VEK_MF_INJECTION_POINT("IMFSample::SetSampleTime");
  std::lock_guard lock(mMutex);
  mTime = inTime;
  return S_OK;
}

HRESULT SampleImpl::GetSampleDuration(LONGLONG* outDuration) {
  if (outDuration == nullptr) return E_POINTER;
  *outDuration = 0;
  VEK_MF_INJECTION_POINT("IMFSample::GetSampleDuration");
  std::lock_guard lock(mMutex);
  if (!mDuration) return MF_E_NO_SAMPLE_DURATION;
  *outDuration = *mDuration;
  return S_OK;
}

HRESULT SampleImpl::SetSampleDuration(LONGLONG inDuration) {
  VEK_MF_INJECTION_POINT("IMFSample::SetSampleDuration");
  std::lock_guard lock(mMutex);
  mDuration = inDuration;
  return S_OK;
}

HRESULT SampleImpl::GetBufferCount(DWORD* outCount) {
  if (outCount == nullptr) return E_POINTER;
  *outCount = 0;
  VEK_MF_INJECTION_POINT("IMFSample::GetBufferCount");
  std::lock_guard lock(mMutex);
  *outCount = static_cast<DWORD>(mBuffers.size());
  return S_OK;
}

HRESULT SampleImpl::GetBufferByIndex(DWORD inIndex, IMFMediaBuffer** outBuffer) {
  if (outBuffer == nullptr) return E_POINTER;
  *outBuffer = nullptr;
  VEK_MF_INJECTION_POINT("IMFSample::GetBufferByIndex");
  std::lock_guard lock(mMutex);
  if (inIndex >= mBuffers.size()) return E_INVALIDARG;
  return mBuffers[inIndex].CopyTo(outBuffer);
}

HRESULT SampleImpl::AddBuffer(IMFMediaBuffer* inBuffer) {
  if (inBuffer == nullptr) return E_INVALIDARG;
  VEK_MF_INJECTION_POINT("IMFSample::AddBuffer");
  std::lock_guard lock(mMutex);
  mBuffers.emplace_back(inBuffer);
  return S_OK;
}

HRESULT SampleImpl::RemoveBufferByIndex(DWORD inIndex) {
  VEK_MF_INJECTION_POINT("IMFSample::RemoveBufferByIndex");
  ComPtr<IMFMediaBuffer> released;  // let go of after the lock
  std::lock_guard lock(mMutex);
  if (inIndex >= mBuffers.size()) return E_INVALIDARG;
  released = std::move(mBuffers[inIndex]);
  mBuffers.erase(mBuffers.begin() + inIndex);
  return S_OK;
}

HRESULT SampleImpl::RemoveAllBuffers() {
  VEK_MF_INJECTION_POINT("IMFSample::RemoveAllBuffers");
  std::vector<ComPtr<IMFMediaBuffer>> released;
  std::lock_guard lock(mMutex);
  released.swap(mBuffers);
  return S_OK;
}

HRESULT SampleImpl::GetTotalLength(DWORD* outLength) {
  if (outLength == nullptr) return E_POINTER;
  *outLength = 0;
  VEK_MF_INJECTION_POINT("IMFSample::GetTotalLength");
  std::vector<ComPtr<IMFMediaBuffer>> buffers;
  {
    std::lock_guard lock(mMutex);
    buffers = mBuffers;
  }
  uint64_t total = 0;
  for (const auto& buffer : buffers) {
    DWORD length = 0;
    HRESULT result = buffer->GetCurrentLength(&length);
    if (FAILED(result)) return result;
    total += length;
  }
  if (total > UINT32_MAX) return E_UNEXPECTED;
  *outLength = static_cast<DWORD>(total);
  return S_OK;
}

}  // namespace platform::mf
