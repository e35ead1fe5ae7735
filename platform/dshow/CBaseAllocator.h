// CBaseAllocator: the buffer accounting every allocator shares. Samples are made by Alloc when the
// allocator is committed and wait in a free list; GetBuffer takes one (waiting until one comes
// back or the allocator is decommitted), the sample's last Release returns it. Buffers are freed
// once the allocator is decommitted and every sample is back.
#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/com/Unknown.h"
#include "platform/dshow/CMediaSample.h"

namespace platform::dshow {

class CBaseAllocator : public CUnknown, public IMemAllocator {
public:
  CBaseAllocator(const char* inName, IUnknown* inOuter, HRESULT* outResult);
  ~CBaseAllocator() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID inIid, void** outObject) override;

  HRESULT SetProperties(ALLOCATOR_PROPERTIES* inRequest, ALLOCATOR_PROPERTIES* outActual) override;
  HRESULT GetProperties(ALLOCATOR_PROPERTIES* outProperties) override;
  HRESULT Commit() override;
  HRESULT Decommit() override;
  HRESULT GetBuffer(IMediaSample** outSample, REFERENCE_TIME* inStart, REFERENCE_TIME* inEnd,
                    DWORD inFlags) override;
  HRESULT ReleaseBuffer(IMediaSample* inSample) override;

  long OutstandingCount();
  // How many callers wait in GetBuffer for a sample to come back.
  long WaitingCount();

protected:
  // Makes the samples of the agreed properties and puts them in mFree.
  virtual HRESULT Alloc() = 0;
  // Deletes every sample (all are in mFree then).
  virtual void Free() = 0;

  std::mutex mMutex;
  std::condition_variable mChanged;
  ALLOCATOR_PROPERTIES mProperties{};
  bool mPropertiesSet = false;
  bool mCommitted = false;
  bool mAllocated = false;
  long mOutstanding = 0;
  long mWaiting = 0;
  std::vector<CMediaSample*> mFree;
};

}  // namespace platform::dshow
