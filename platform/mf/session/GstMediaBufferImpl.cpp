#include "platform/mf/session/GstMediaBufferImpl.h"

#include <limits>

#include "platform/mf/MfApi.h"
#include "platform/mf/MfInject.h"

namespace platform::mf {

namespace {
DWORD SizeOf(GstBuffer* inBuffer) {
  const gsize size = gst_buffer_get_size(inBuffer);
  return size > std::numeric_limits<DWORD>::max() ? std::numeric_limits<DWORD>::max() : static_cast<DWORD>(size);
}
}  // namespace

GstMediaBufferImpl::GstMediaBufferImpl(GstBuffer* inBuffer)
    : mBuffer(gst_buffer_ref(inBuffer)), mMaxLength(SizeOf(inBuffer)), mCurrentLength(mMaxLength) {}

GstMediaBufferImpl::~GstMediaBufferImpl() {
  // A holder that never unlocked still gives the mapping back.
  if (mLocks > 0) gst_buffer_unmap(mBuffer, &mMap);
  gst_buffer_unref(mBuffer);
}

HRESULT GstMediaBufferImpl::Lock(BYTE** outBuffer, DWORD* outMaxLength, DWORD* outCurrentLength) {
  if (outBuffer == nullptr) return E_POINTER;
  *outBuffer = nullptr;
  if (outMaxLength != nullptr) *outMaxLength = 0;
  if (outCurrentLength != nullptr) *outCurrentLength = 0;
  VEK_MF_INJECTION_POINT("IMFMediaBuffer::Lock");
  std::lock_guard lock(mMutex);
  if (mLocks == 0 && !gst_buffer_map(mBuffer, &mMap, GST_MAP_READ)) return E_FAIL;
  ++mLocks;
  *outBuffer = mMap.data;
  if (outMaxLength != nullptr) *outMaxLength = mMaxLength;
  if (outCurrentLength != nullptr) *outCurrentLength = mCurrentLength;
  return S_OK;
}

HRESULT GstMediaBufferImpl::Unlock() {
  VEK_MF_INJECTION_POINT("IMFMediaBuffer::Unlock");
  std::lock_guard lock(mMutex);
  if (mLocks == 0) return MF_E_INVALIDREQUEST;
  if (--mLocks == 0) gst_buffer_unmap(mBuffer, &mMap);
  return S_OK;
}

HRESULT GstMediaBufferImpl::GetCurrentLength(DWORD* outLength) {
  if (outLength == nullptr) return E_POINTER;
  *outLength = 0;
  VEK_MF_INJECTION_POINT("IMFMediaBuffer::GetCurrentLength");
  std::lock_guard lock(mMutex);
  *outLength = mCurrentLength;
  return S_OK;
}

HRESULT GstMediaBufferImpl::SetCurrentLength(DWORD inLength) {
  VEK_MF_INJECTION_POINT("IMFMediaBuffer::SetCurrentLength");
  if (inLength > mMaxLength) return E_INVALIDARG;
  std::lock_guard lock(mMutex);
  mCurrentLength = inLength;
  return S_OK;
}

HRESULT GstMediaBufferImpl::GetMaxLength(DWORD* outLength) {
  if (outLength == nullptr) return E_POINTER;
  *outLength = 0;
  VEK_MF_INJECTION_POINT("IMFMediaBuffer::GetMaxLength");
  *outLength = mMaxLength;
  return S_OK;
}

HRESULT GstMediaBufferImpl::MakeSample(GstBuffer* inBuffer, MFTIME inTime, MFTIME inDuration, IMFSample** outSample) {
  if (inBuffer == nullptr || outSample == nullptr) return E_POINTER;
  *outSample = nullptr;
  ComPtr<IMFSample> sample;
  HRESULT result = MFCreateSample(sample.ReleaseAndGetAddressOf());
  if (FAILED(result)) return result;
  auto buffer = ComPtr<IMFMediaBuffer>::Adopt(new GstMediaBufferImpl(inBuffer));
  if (FAILED(result = sample->AddBuffer(buffer.Get()))) return result;
  if (FAILED(result = sample->SetSampleTime(inTime))) return result;
  if (inDuration >= 0 && FAILED(result = sample->SetSampleDuration(inDuration))) return result;
  *outSample = sample.Detach();
  return S_OK;
}

}  // namespace platform::mf
