// CBaseInputPin: an input pin that receives samples through IMemInputPin: the allocator it offers
// (a CMemAllocator unless a derived pin offers its own), the one the upstream pin chose, flushing,
// and the checks every Receive makes.
#pragma once

#include "platform/dshow/CBasePin.h"

namespace platform::dshow {

class CBaseInputPin : public CBasePin, public IMemInputPin {
public:
  CBaseInputPin(const char* inObjectName, CBaseFilter* inFilter, CCritSec* inLock, HRESULT* outResult,
                LPCOLESTR inName);
  ~CBaseInputPin() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID inIid, void** outObject) override;

  // IMemInputPin
  HRESULT GetAllocator(IMemAllocator** outAllocator) override;
  HRESULT NotifyAllocator(IMemAllocator* inAllocator, BOOL inReadOnly) override;
  HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* outProperties) override;
  // Checks the streaming state and takes the sample's properties; a derived pin does the work.
  HRESULT Receive(IMediaSample* inSample) override;
  HRESULT ReceiveMultiple(IMediaSample** inSamples, long inCount, long* outProcessed) override;
  HRESULT ReceiveCanBlock() override;

  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT Inactive() override;
  HRESULT BreakConnect() override;

  // S_OK while samples may be received: connected, not flushing, filter not stopped.
  virtual HRESULT CheckStreaming();
  bool IsFlushing() const { return mFlushing; }
  bool IsReadOnly() const { return mReadOnly; }

protected:
  IMemAllocator* mAllocator = nullptr;  // held
  bool mReadOnly = false;
  std::atomic<bool> mFlushing{false};
  AM_SAMPLE2_PROPERTIES mSampleProperties{};
};

}  // namespace platform::dshow
