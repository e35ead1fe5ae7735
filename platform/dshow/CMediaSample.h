// CMediaSample: one buffer of media data with its times, flags and an optional changed media type.
// Its last Release hands it back to its allocator (which keeps it for reuse); a sample made without
// an allocator is deleted then, unless a derived class decides otherwise.
#pragma once

#include <atomic>

#include "platform/dshow/StreamInterfaces.h"

namespace platform::dshow {

class CBaseAllocator;

class CMediaSample : public IMediaSample2 {
public:
  CMediaSample(const char* inName, CBaseAllocator* inAllocator, HRESULT* outResult, BYTE* inBuffer = nullptr,
               long inLength = 0);
  CMediaSample(const CMediaSample&) = delete;
  CMediaSample& operator=(const CMediaSample&) = delete;
  ~CMediaSample() override;

  HRESULT QueryInterface(REFIID inIid, void** outObject) override;
  ULONG AddRef() override;
  // At 0: frees an attached media type, clears the flags, type-specific flags and stream id, and
  // gives the sample back to its allocator.
  ULONG Release() override;

  HRESULT SetPointer(BYTE* inBuffer, long inLength);
  HRESULT GetPointer(BYTE** outBuffer) override;
  long GetSize() override;
  HRESULT GetTime(REFERENCE_TIME* outStart, REFERENCE_TIME* outEnd) override;
  HRESULT SetTime(REFERENCE_TIME* inStart, REFERENCE_TIME* inEnd) override;
  HRESULT IsSyncPoint() override;
  HRESULT SetSyncPoint(BOOL inSyncPoint) override;
  HRESULT IsPreroll() override;
  HRESULT SetPreroll(BOOL inPreroll) override;
  long GetActualDataLength() override;
  HRESULT SetActualDataLength(long inLength) override;
  HRESULT GetMediaType(AM_MEDIA_TYPE** outType) override;
  HRESULT SetMediaType(AM_MEDIA_TYPE* inType) override;
  HRESULT IsDiscontinuity() override;
  HRESULT SetDiscontinuity(BOOL inDiscontinuity) override;
  HRESULT GetMediaTime(LONGLONG* outStart, LONGLONG* outEnd) override;
  HRESULT SetMediaTime(LONGLONG* inStart, LONGLONG* inEnd) override;
  HRESULT GetProperties(DWORD inSize, BYTE* outProperties) override;
  HRESULT SetProperties(DWORD inSize, const BYTE* inProperties) override;

  CBaseAllocator* Allocator() const { return mAllocator; }
  // Reuse: the sample is handed out again with one reference.
  void ResetForReuse() { mRefCount = 1; }

protected:
  // Clears what a released sample must not carry to its next use.
  void ClearOnRelease();

  const char* mName;
  std::atomic<long> mRefCount{0};
  CBaseAllocator* const mAllocator;  // weak: the allocator outlives its samples
  BYTE* mBuffer;
  long mSize;
  long mActual;
  DWORD mFlags = 0;
  DWORD mTypeSpecificFlags = 0;
  DWORD mStreamId = 0;
  REFERENCE_TIME mStart = 0;
  REFERENCE_TIME mEnd = 0;
  LONGLONG mMediaStart = 0;
  LONGLONG mMediaEnd = 0;
  bool mMediaTimeValid = false;
  AM_MEDIA_TYPE* mMediaType = nullptr;
};

}  // namespace platform::dshow
