#include "unit_webcam_service/win/WMSBuffer.h"

#include <cstring>

namespace lumora {

using namespace platform::com;
using namespace platform::wm;

WMSBuffer::WMSBuffer(BYTE* inData, DWORD inSize, vek::SmartAllocator* inAllocator)
    : mData(inData), mLength(inSize), mMaxLength(inSize), mAllocator(inAllocator) {}

WMSBuffer::~WMSBuffer() {
  if (mAllocator != nullptr) mAllocator->Free(mData);
}

HRESULT WMSBuffer::QueryInterface(REFIID inIid, void** outObject) {
  if (outObject == nullptr) return E_POINTER;
  *outObject = nullptr;
  if (inIid == INSSBuffer::kIid)
    *outObject = static_cast<INSSBuffer*>(this);
  else if (inIid == INSSBuffer3::kIid)
    *outObject = static_cast<INSSBuffer3*>(this);
  else
    return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

ULONG WMSBuffer::AddRef() { return mRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG WMSBuffer::Release() {
  const ULONG left = mRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

HRESULT WMSBuffer::GetLength(DWORD* outLength) {
  if (outLength == nullptr) return E_POINTER;
  *outLength = mLength;
  return S_OK;
}

HRESULT WMSBuffer::SetLength(DWORD inLength) {
  if (inLength > mMaxLength) return E_INVALIDARG;
  mLength = inLength;
  return S_OK;
}

HRESULT WMSBuffer::GetMaxLength(DWORD* outLength) {
  if (outLength == nullptr) return E_POINTER;
  *outLength = mMaxLength;
  return S_OK;
}

HRESULT WMSBuffer::GetBuffer(BYTE** outBuffer) {
  if (outBuffer == nullptr) return E_POINTER;
  *outBuffer = mData;
  return S_OK;
}

HRESULT WMSBuffer::GetBufferAndLength(BYTE** outBuffer, DWORD* outLength) {
  if (outBuffer == nullptr || outLength == nullptr) return E_POINTER;
  *outBuffer = mData;
  *outLength = mLength;
  return S_OK;
}

HRESULT WMSBuffer::GetSampleProperties(DWORD, BYTE*) { return E_NOTIMPL; }
HRESULT WMSBuffer::SetSampleProperties(DWORD, BYTE*) { return E_NOTIMPL; }

HRESULT WMSBuffer::SetProperty(GUID inId, void* inValue, DWORD inSize) {
  if (inValue == nullptr && inSize > 0) return E_POINTER;
  mProperties[GuidToString(inId)] =
      inSize > 0 ? vek::ByteBuffer(static_cast<const uint8_t*>(inValue), inSize) : vek::ByteBuffer();
  return S_OK;
}

HRESULT WMSBuffer::GetProperty(GUID inId, void* outValue, DWORD* ioSize) {
  if (ioSize == nullptr) return E_POINTER;
  // A miss leaves an empty entry behind, which reads as missing too.
  const vek::ByteBuffer& value = mProperties[GuidToString(inId)];
  const DWORD length = value.GetSize();
  if (length == 0) return NS_E_UNSUPPORTED_PROPERTY;
  if (outValue != nullptr && *ioSize < length) {
    *ioSize = length;
    return STRSAFE_E_INSUFFICIENT_BUFFER;
  }
  if (outValue != nullptr) std::memcpy(outValue, value.GetData(), length);
  *ioSize = length;
  return S_OK;
}

}  // namespace lumora
