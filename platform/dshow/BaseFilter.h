// The filter interfaces of DirectShow that a device's object answers when a moniker is bound to
// IBaseFilter: IMediaFilter (the streaming state and clock) and IBaseFilter (pins, name, graph).
// Pins, pin enumerators and graphs are only named here; the graph layer defines them.
#pragma once

#include "platform/dshow/DeviceEnumeration.h"

namespace platform::dshow {

class IPin;
class IEnumPins;
class IFilterGraph;

// A graph's clock, in 100-ns units. Advise events are HANDLEs as in platform/ks (the address of
// the caller's sync::Handle).
class IReferenceClock : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("56A86897-0AD4-11CE-B03A-0020AF0BA770");
  virtual HRESULT GetTime(REFERENCE_TIME* outTime) = 0;
  virtual HRESULT AdviseTime(REFERENCE_TIME inBaseTime, REFERENCE_TIME inStreamTime, HANDLE inEvent,
                             ULONG_PTR* outCookie) = 0;
  virtual HRESULT AdvisePeriodic(REFERENCE_TIME inStartTime, REFERENCE_TIME inPeriod, HANDLE inSemaphore,
                                 ULONG_PTR* outCookie) = 0;
  virtual HRESULT Unadvise(ULONG_PTR inCookie) = 0;
};

enum FILTER_STATE : int32_t {
  State_Stopped = 0,
  State_Paused = 1,
  State_Running = 2,
};

inline constexpr size_t MAX_FILTER_NAME = 128;

// QueryFilterInfo's answer: the name the filter was added to its graph under, and that graph
// with a reference the caller releases (null outside a graph).
struct FILTER_INFO {
  OLECHAR achName[MAX_FILTER_NAME];
  IFilterGraph* pGraph;
};

class IMediaFilter : public IPersist {
public:
  using Base = IPersist;
  static constexpr IID kIid = MakeGuid("56A86899-0AD4-11CE-B03A-0020AF0BA770");
  virtual HRESULT Stop() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Run(REFERENCE_TIME inStart) = 0;
  virtual HRESULT GetState(DWORD inMilliseconds, FILTER_STATE* outState) = 0;
  virtual HRESULT SetSyncSource(IReferenceClock* inClock) = 0;
  virtual HRESULT GetSyncSource(IReferenceClock** outClock) = 0;
};

class IBaseFilter : public IMediaFilter {
public:
  using Base = IMediaFilter;
  static constexpr IID kIid = MakeGuid("56A86895-0AD4-11CE-B03A-0020AF0BA770");
  virtual HRESULT EnumPins(IEnumPins** outEnum) = 0;
  virtual HRESULT FindPin(LPCOLESTR inId, IPin** outPin) = 0;
  virtual HRESULT QueryFilterInfo(FILTER_INFO* outInfo) = 0;
  virtual HRESULT JoinFilterGraph(IFilterGraph* inGraph, LPCOLESTR inName) = 0;
  virtual HRESULT QueryVendorInfo(LPOLESTR* outVendorInfo) = 0;
};

inline constexpr IID IID_IMediaFilter = IMediaFilter::kIid;
inline constexpr IID IID_IBaseFilter = IBaseFilter::kIid;

inline constexpr HRESULT VFW_E_NOT_FOUND = MakeHResult(0x80040216);

}  // namespace platform::dshow
