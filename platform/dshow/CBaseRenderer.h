// CBaseRenderer: a filter with one input pin that shows samples. It holds the first sample while
// paused (the pause completes with it, so the graph's state is intermediate until then), schedules
// every sample against the graph's reference clock and renders it at its presentation time (at
// once without a clock or without time stamps), reports EC_COMPLETE at end of stream while
// running, and lets the graph's seeking through to the upstream filter. A derived renderer says
// which types it takes (CheckMediaType) and what rendering is (DoRenderSample).
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/com/ComPtr.h"
#include "platform/dshow/CBaseFilter.h"
#include "platform/dshow/CPosPassThru.h"
#include "platform/dshow/MediaType.h"
#include "platform/sync/Handle.h"

namespace platform::dshow {

class CRendererInputPin;

class CBaseRenderer : public CBaseFilter, public IAMFilterMiscFlags {
public:
  CBaseRenderer(REFCLSID inClsid, const char* inName, IUnknown* inOuter, HRESULT* outResult);
  ~CBaseRenderer() override;

  DECLARE_IUNKNOWN
  // IMediaSeeking through GetMediaPositionInterface, IAMFilterMiscFlags, then the filter's.
  HRESULT NonDelegatingQueryInterface(REFIID inIid, void** outObject) override;
  virtual HRESULT GetMediaPositionInterface(REFIID inIid, void** outObject);

  ULONG GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME inStart) override;
  // Paused without a sample yet: waits up to inMilliseconds for one, then VFW_S_STATE_INTERMEDIATE.
  HRESULT GetState(DWORD inMilliseconds, FILTER_STATE* outState) override;

  int GetPinCount() override { return 1; }
  // Makes the input pin on first use unless a derived renderer set m_pInputPin itself.
  CBasePin* GetPin(int inIndex) override;

  // What a derived renderer decides.
  virtual HRESULT CheckMediaType(const CMediaType* inType) = 0;
  virtual HRESULT DoRenderSample(IMediaSample* inSample) = 0;
  virtual HRESULT SetMediaType(const CMediaType* inType);
  // The first sample that arrives while paused (shown at once by a video renderer).
  virtual void OnReceiveFirstSample(IMediaSample* inSample);
  virtual HRESULT CompleteConnect(IPin* inReceivePin);
  virtual HRESULT BreakConnect();
  virtual HRESULT OnStartStreaming();
  virtual HRESULT OnStopStreaming();
  virtual void OnRenderStart(IMediaSample* inSample);
  virtual void OnRenderEnd(IMediaSample* inSample);
  // S_OK to render at once, S_FALSE to schedule at the sample's time.
  virtual HRESULT ShouldDrawSampleNow(IMediaSample* inSample, REFERENCE_TIME* inStart, REFERENCE_TIME* inEnd);

  // Called by the input pin on the streaming thread.
  virtual HRESULT Receive(IMediaSample* inSample);
  virtual HRESULT EndOfStream();
  virtual HRESULT BeginFlush();
  virtual HRESULT EndFlush();
  virtual HRESULT NewSegment(REFERENCE_TIME inStart, REFERENCE_TIME inStop, double inRate);
  virtual HRESULT Active();
  virtual HRESULT Inactive();

  bool IsEndOfStream();
  CCritSec* InterfaceLock() { return &mInterfaceLock; }

  CRendererInputPin* m_pInputPin = nullptr;

protected:
  // Wakes a Receive that waits, so that it looks at the state again.
  void Interrupt();
  void SendCompleteIfDue();

  CCritSec mInterfaceLock;
  // The streaming side: guarded by mRenderMutex, never held while calling out.
  std::mutex mRenderMutex;
  std::condition_variable mRenderChanged;
  FILTER_STATE mRunState = State_Stopped;
  bool mReady = false;         // paused with a sample (or at end of stream): the pause completed
  bool mEndOfStream = false;
  bool mCompleteSent = false;
  bool mFlushing = false;
  bool mInReceive = false;
  REFERENCE_TIME mRunStart = 0;
  ComPtr<IReferenceClock> mRunClock;
  sync::Handle mInterruptEvent;
  sync::Handle mAdviseEvent;
  // Made on first request; read by the streaming thread. Held through its non-delegating side.
  std::atomic<CRendererPosPassThru*> mPosition{nullptr};
  bool mOwnsInputPin = false;
};

}  // namespace platform::dshow
