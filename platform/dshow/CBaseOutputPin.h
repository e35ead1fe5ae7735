// CBaseOutputPin: an output pin that delivers samples to a connected IMemInputPin: the allocator
// agreed at connection, delivery, end of stream, flushing and segments passed downstream.
#pragma once

#include "platform/dshow/CBasePin.h"

namespace platform::dshow {

class CBaseOutputPin : public CBasePin {
public:
  CBaseOutputPin(const char* inObjectName, CBaseFilter* inFilter, CCritSec* inLock, HRESULT* outResult,
                 LPCOLESTR inName);
  ~CBaseOutputPin() override;

  HRESULT CheckConnect(IPin* inPin) override;
  HRESULT CompleteConnect(IPin* inReceivePin) override;
  HRESULT BreakConnect() override;
  HRESULT Active() override;
  HRESULT Inactive() override;

  // Output pins take no data from upstream.
  HRESULT EndOfStream() override { return E_UNEXPECTED; }
  HRESULT BeginFlush() override { return E_UNEXPECTED; }
  HRESULT EndFlush() override { return E_UNEXPECTED; }

  // The input pin's allocator when it offers one, else our own; sized by DecideBufferSize.
  virtual HRESULT DecideAllocator(IMemInputPin* inPin, IMemAllocator** outAllocator);
  virtual HRESULT DecideBufferSize(IMemAllocator* inAllocator, ALLOCATOR_PROPERTIES* inRequest) = 0;
  virtual HRESULT InitAllocator(IMemAllocator** outAllocator);

  virtual HRESULT GetDeliveryBuffer(IMediaSample** outSample, REFERENCE_TIME* inStart, REFERENCE_TIME* inEnd,
                                    DWORD inFlags);
  virtual HRESULT Deliver(IMediaSample* inSample);
  virtual HRESULT DeliverEndOfStream();
  virtual HRESULT DeliverBeginFlush();
  virtual HRESULT DeliverEndFlush();
  virtual HRESULT DeliverNewSegment(REFERENCE_TIME inStart, REFERENCE_TIME inStop, double inRate);

protected:
  IMemAllocator* mAllocator = nullptr;  // held
  IMemInputPin* mInputPin = nullptr;    // held
};

}  // namespace platform::dshow
