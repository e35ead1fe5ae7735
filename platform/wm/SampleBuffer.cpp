#include "platform/wm/SampleBuffer.h"

#include <cstring>

namespace platform::wm {

SampleBuffer* SampleBuffer::Create(const std::shared_ptr<SamplePool>& inPool, DWORD inSize) {
  if (!inPool) return nullptr;
  size_t capacity = 0;
  BYTE* data = inPool->Take(inSize, capacity);
  if (data == nullptr) return nullptr;
  return new SampleBuffer(inPool, data, inSize, capacity);
}

SampleBuffer::SampleBuffer(std::shared_ptr<SamplePool> inPool, BYTE* inData, DWORD inSize, size_t inCapacity)
    : mPool(std::move(inPool)), mData(inData), mMaxLength(inSize), mCapacity(inCapacity), mLength(inSize) {}

SampleBuffer::~SampleBuffer() { mPool->Give(mData, mCapacity); }

HRESULT SampleBuffer::GetLength(DWORD* outLength) {
  if (outLength == nullptr) return E_POINTER;
  std::lock_guard lock(mMutex);
  *outLength = mLength;
  return S_OK;
}

HRESULT SampleBuffer::SetLength(DWORD inLength) {
  if (inLength > mMaxLength) return E_INVALIDARG;
  std::lock_guard lock(mMutex);
  mLength = inLength;
  return S_OK;
}

HRESULT SampleBuffer::GetMaxLength(DWORD* outLength) {
  if (outLength == nullptr) return E_POINTER;
  *outLength = mMaxLength;
  return S_OK;
}

HRESULT SampleBuffer::GetBuffer(BYTE** outBuffer) {
  if (outBuffer == nullptr) return E_POINTER;
  *outBuffer = mData;
  return S_OK;
}

HRESULT SampleBuffer::GetBufferAndLength(BYTE** outBuffer, DWORD* outLength) {
  if (outBuffer == nullptr || outLength == nullptr) return E_POINTER;
  std::lock_guard lock(mMutex);
  *outBuffer = mData;
  *outLength = mLength;
  return S_OK;
}

HRESULT SampleBuffer::GetSampleProperties(DWORD, BYTE*) { return E_NOTIMPL; }

HRESULT SampleBuffer::SetSampleProperties(DWORD, BYTE*) { return E_NOTIMPL; }

HRESULT SampleBuffer::SetProperty(GUID inId, void* inValue, DWORD inSize) {
  if (inValue == nullptr && inSize > 0) return E_POINTER;
  const BYTE* bytes = static_cast<const BYTE*>(inValue);
  std::lock_guard lock(mMutex);
  mProperties[inId] = inSize > 0 ? std::vector<BYTE>(bytes, bytes + inSize) : std::vector<BYTE>();
  return S_OK;
}

HRESULT SampleBuffer::GetProperty(GUID inId, void* outValue, DWORD* ioSize) {
  if (ioSize == nullptr) return E_POINTER;
  std::lock_guard lock(mMutex);
  const auto found = mProperties.find(inId);
  if (found == mProperties.end() || found->second.empty()) return NS_E_UNSUPPORTED_PROPERTY;
  const DWORD length = DWORD(found->second.size());
  if (outValue != nullptr) {
    if (*ioSize < length) {
      *ioSize = length;
      return STRSAFE_E_INSUFFICIENT_BUFFER;
    }
    std::memcpy(outValue, found->second.data(), length);
  }
  *ioSize = length;
  return S_OK;
}

}  // namespace platform::wm
