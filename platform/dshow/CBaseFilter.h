// CBaseFilter: the state machine (stopped, paused, running), clock, graph membership and pin
// listing that every filter of the base classes shares. A derived filter lists its pins through
// GetPinCount and GetPin; the lock it passes in guards the state and is shared with its pins.
#pragma once

#include <atomic>
#include <string>

#include "platform/com/Unknown.h"
#include "platform/dshow/CritSec.h"
#include "platform/dshow/GraphInterfaces.h"

namespace platform::dshow {

class CBasePin;

class CBaseFilter : public CUnknown, public IBaseFilter {
public:
  CBaseFilter(const char* inObjectName, IUnknown* inOuter, CCritSec* inLock, REFCLSID inClsid);
  ~CBaseFilter() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID inIid, void** outObject) override;

  // IPersist
  HRESULT GetClassID(CLSID* outClassId) override;
  // IMediaFilter: Stop makes every pin inactive; Pause from stopped makes every connected pin
  // active; Run pauses first when stopped and keeps the stream's start time.
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME inStart) override;
  HRESULT GetState(DWORD inMilliseconds, FILTER_STATE* outState) override;
  HRESULT SetSyncSource(IReferenceClock* inClock) override;
  HRESULT GetSyncSource(IReferenceClock** outClock) override;
  // IBaseFilter
  HRESULT EnumPins(IEnumPins** outEnum) override;
  HRESULT FindPin(LPCOLESTR inId, IPin** outPin) override;
  HRESULT QueryFilterInfo(FILTER_INFO* outInfo) override;
  HRESULT JoinFilterGraph(IFilterGraph* inGraph, LPCOLESTR inName) override;
  HRESULT QueryVendorInfo(LPOLESTR* outVendorInfo) override;

  virtual int GetPinCount() = 0;
  virtual CBasePin* GetPin(int inIndex) = 0;

  // The stream time: the clock's time less the start time given to Run; VFW_E_NO_CLOCK without a
  // clock (outTime is then left alone).
  virtual HRESULT StreamTime(REFERENCE_TIME& outTime);
  // Raises an event through the graph; E_NOTIMPL outside a graph.
  HRESULT NotifyEvent(long inCode, LONG_PTR inParam1, LONG_PTR inParam2);

  bool IsActive();
  bool IsStopped();
  FILTER_STATE State();
  IFilterGraph* GetFilterGraph() const { return mGraph; }
  const std::u16string& FilterName() const { return mName; }
  CCritSec* FilterLock() const { return mLock; }

protected:
  CCritSec* const mLock;
  FILTER_STATE mState = State_Stopped;
  IReferenceClock* mClock = nullptr;  // held
  REFERENCE_TIME mStart = 0;
  CLSID mClsid;
  // Weak: the graph holds its filters, not the other way round.
  IFilterGraph* mGraph = nullptr;
  std::atomic<IMediaEventSink*> mSink{nullptr};
  std::u16string mName;
};

}  // namespace platform::dshow
