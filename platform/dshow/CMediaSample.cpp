#include "platform/dshow/CMediaSample.h"

#include <algorithm>
#include <cstring>

#include "platform/dshow/CBaseAllocator.h"
#include "platform/dshow/MediaType.h"

namespace platform::dshow {

CMediaSample::CMediaSample(const char* inName, CBaseAllocator* inAllocator, HRESULT* outResult, BYTE* inBuffer,
                           long inLength)
    : mName(inName), mAllocator(inAllocator), mBuffer(inBuffer), mSize(inLength), mActual(inLength) {
  if (outResult != nullptr && inLength < 0) *outResult = VFW_E_BUFFER_OVERFLOW;
}

CMediaSample::~CMediaSample() { DeleteMediaType(mMediaType); }

HRESULT CMediaSample::QueryInterface(REFIID inIid, void** outObject) {
  if (outObject == nullptr) return E_POINTER;
  if (inIid == IID_IMediaSample || inIid == IID_IMediaSample2 || inIid == IID_IUnknown) {
    *outObject = static_cast<IMediaSample2*>(this);
    AddRef();
    return S_OK;
  }
  *outObject = nullptr;
  return E_NOINTERFACE;
}

ULONG CMediaSample::AddRef() { return static_cast<ULONG>(++mRefCount); }

void CMediaSample::ClearOnRelease() {
  if (mFlags & AM_SAMPLE_TYPECHANGED) {
    DeleteMediaType(mMediaType);
    mMediaType = nullptr;
  }
  mFlags = 0;
  mTypeSpecificFlags = 0;
  mStreamId = 0;
  mMediaTimeValid = false;
}

ULONG CMediaSample::Release() {
  const long remaining = --mRefCount;
  if (remaining == 0) {
    ClearOnRelease();
    if (mAllocator != nullptr) {
      mAllocator->ReleaseBuffer(this);
    } else {
      delete this;
    }
  }
  return static_cast<ULONG>(std::max(remaining, 0L));
}

HRESULT CMediaSample::SetPointer(BYTE* inBuffer, long inLength) {
  if (inLength < 0) return VFW_E_BUFFER_OVERFLOW;
  mBuffer = inBuffer;
  mSize = inLength;
  mActual = inLength;
  return S_OK;
}

HRESULT CMediaSample::GetPointer(BYTE** outBuffer) {
  if (outBuffer == nullptr) return E_POINTER;
  *outBuffer = mBuffer;
  return S_OK;
}

long CMediaSample::GetSize() { return mSize; }

HRESULT CMediaSample::GetTime(REFERENCE_TIME* outStart, REFERENCE_TIME* outEnd) {
  if (!(mFlags & AM_SAMPLE_TIMEVALID)) return VFW_E_SAMPLE_TIME_NOT_SET;
  if (outStart == nullptr || outEnd == nullptr) return E_POINTER;
  *outStart = mStart;
  if (!(mFlags & AM_SAMPLE_STOPVALID)) {
    *outEnd = mStart + 1;
    return VFW_S_NO_STOP_TIME;
  }
  *outEnd = mEnd;
  return S_OK;
}

HRESULT CMediaSample::SetTime(REFERENCE_TIME* inStart, REFERENCE_TIME* inEnd) {
  if (inStart == nullptr) {
    if (inEnd != nullptr) return E_POINTER;
    mFlags &= ~(AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID);
    return S_OK;
  }
  mStart = *inStart;
  mFlags |= AM_SAMPLE_TIMEVALID;
  if (inEnd != nullptr) {
    mEnd = *inEnd;
    mFlags |= AM_SAMPLE_STOPVALID;
  } else {
    mFlags &= ~AM_SAMPLE_STOPVALID;
  }
  return S_OK;
}

HRESULT CMediaSample::IsSyncPoint() { return (mFlags & AM_SAMPLE_SPLICEPOINT) ? S_OK : S_FALSE; }
HRESULT CMediaSample::SetSyncPoint(BOOL inSyncPoint) {
  mFlags = inSyncPoint ? (mFlags | AM_SAMPLE_SPLICEPOINT) : (mFlags & ~AM_SAMPLE_SPLICEPOINT);
  return S_OK;
}
HRESULT CMediaSample::IsPreroll() { return (mFlags & AM_SAMPLE_PREROLL) ? S_OK : S_FALSE; }
HRESULT CMediaSample::SetPreroll(BOOL inPreroll) {
  mFlags = inPreroll ? (mFlags | AM_SAMPLE_PREROLL) : (mFlags & ~AM_SAMPLE_PREROLL);
  return S_OK;
}
HRESULT CMediaSample::IsDiscontinuity() { return (mFlags & AM_SAMPLE_DATADISCONTINUITY) ? S_OK : S_FALSE; }
HRESULT CMediaSample::SetDiscontinuity(BOOL inDiscontinuity) {
  mFlags = inDiscontinuity ? (mFlags | AM_SAMPLE_DATADISCONTINUITY) : (mFlags & ~AM_SAMPLE_DATADISCONTINUITY);
  return S_OK;
}

long CMediaSample::GetActualDataLength() { return mActual; }

HRESULT CMediaSample::SetActualDataLength(long inLength) {
  if (inLength < 0 || inLength > mSize) return VFW_E_BUFFER_OVERFLOW;
  mActual = inLength;
  return S_OK;
}

HRESULT CMediaSample::GetMediaType(AM_MEDIA_TYPE** outType) {
  if (outType == nullptr) return E_POINTER;
  *outType = nullptr;
  if (!(mFlags & AM_SAMPLE_TYPECHANGED) || mMediaType == nullptr) return S_FALSE;
  *outType = CreateMediaType(mMediaType);
  return *outType != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CMediaSample::SetMediaType(AM_MEDIA_TYPE* inType) {
  DeleteMediaType(mMediaType);
  mMediaType = nullptr;
  if (inType == nullptr) {
    mFlags &= ~AM_SAMPLE_TYPECHANGED;
    return S_OK;
  }
  mMediaType = CreateMediaType(inType);
  if (mMediaType == nullptr) {
    mFlags &= ~AM_SAMPLE_TYPECHANGED;
    return E_OUTOFMEMORY;
  }
  mFlags |= AM_SAMPLE_TYPECHANGED;
  return S_OK;
}

HRESULT CMediaSample::GetMediaTime(LONGLONG* outStart, LONGLONG* outEnd) {
  if (outStart == nullptr || outEnd == nullptr) return E_POINTER;
  if (!mMediaTimeValid) return VFW_E_MEDIA_TIME_NOT_SET;
  *outStart = mMediaStart;
  *outEnd = mMediaEnd;
  return S_OK;
}

HRESULT CMediaSample::SetMediaTime(LONGLONG* inStart, LONGLONG* inEnd) {
  if (inStart == nullptr) {
    if (inEnd != nullptr) return E_POINTER;
    mMediaTimeValid = false;
    return S_OK;
  }
  if (inEnd == nullptr) return E_POINTER;
  mMediaStart = *inStart;
  mMediaEnd = *inEnd;
  mMediaTimeValid = true;
  return S_OK;
}

HRESULT CMediaSample::GetProperties(DWORD inSize, BYTE* outProperties) {
  if (outProperties == nullptr) return E_POINTER;
  AM_SAMPLE2_PROPERTIES properties{};
  properties.cbData = std::min<DWORD>(inSize, sizeof(properties));
  properties.dwTypeSpecificFlags = mTypeSpecificFlags;
  properties.dwSampleFlags = mFlags & ~AM_SAMPLE_TYPECHANGED;
  if (mFlags & AM_SAMPLE_TYPECHANGED) properties.dwSampleFlags |= AM_SAMPLE_TYPECHANGED;
  properties.lActual = mActual;
  properties.tStart = mStart;
  properties.tStop = mEnd;
  properties.dwStreamId = mStreamId;
  properties.pMediaType = (mFlags & AM_SAMPLE_TYPECHANGED) ? mMediaType : nullptr;
  properties.pbBuffer = mBuffer;
  properties.cbBuffer = mSize;
  std::memcpy(outProperties, &properties, properties.cbData);
  return S_OK;
}

HRESULT CMediaSample::SetProperties(DWORD inSize, const BYTE* inProperties) {
  if (inProperties == nullptr) return E_POINTER;
  AM_SAMPLE2_PROPERTIES properties{};
  // The record must cover at least the fields up to the stream id.
  if (inSize < offsetof(AM_SAMPLE2_PROPERTIES, pMediaType)) return E_INVALIDARG;
  std::memcpy(&properties, inProperties, std::min<size_t>(inSize, sizeof(properties)));
  if (properties.lActual < 0 || properties.lActual > mSize) return VFW_E_BUFFER_OVERFLOW;
  mTypeSpecificFlags = properties.dwTypeSpecificFlags;
  mFlags = (mFlags & AM_SAMPLE_TYPECHANGED) | (properties.dwSampleFlags & ~AM_SAMPLE_TYPECHANGED);
  mActual = properties.lActual;
  mStart = properties.tStart;
  mEnd = properties.tStop;
  mStreamId = properties.dwStreamId;
  return S_OK;
}

}  // namespace platform::dshow
