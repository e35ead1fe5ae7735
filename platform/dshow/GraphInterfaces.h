// The interfaces of the filter graph manager: building (IFilterGraph, IGraphBuilder), the site that
// vets the filters automatic connection picks, running (IMediaControl), positions (IMediaSeeking),
// notifications (IMediaEvent, IMediaEventEx, IMediaEventSink) and the running object table.
#pragma once

#include "platform/dshow/StreamInterfaces.h"

namespace platform::dshow {

class IEnumFilters : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("56A86893-0AD4-11CE-B03A-0020AF0BA770");
  virtual HRESULT Next(ULONG inCount, IBaseFilter** outFilters, ULONG* outFetched) = 0;
  virtual HRESULT Skip(ULONG inCount) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumFilters** outEnum) = 0;
};

class IFilterGraph : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("56A8689F-0AD4-11CE-B03A-0020AF0BA770");
  // A null or empty name gets a made-up one; a taken name gets a number added (VFW_S_DUPLICATE_NAME).
  virtual HRESULT AddFilter(IBaseFilter* inFilter, LPCOLESTR inName) = 0;
  virtual HRESULT RemoveFilter(IBaseFilter* inFilter) = 0;
  virtual HRESULT EnumFilters(IEnumFilters** outEnum) = 0;
  virtual HRESULT FindFilterByName(LPCOLESTR inName, IBaseFilter** outFilter) = 0;
  virtual HRESULT ConnectDirect(IPin* inOutput, IPin* inInput, const AM_MEDIA_TYPE* inType) = 0;
  virtual HRESULT Reconnect(IPin* inPin) = 0;
  virtual HRESULT Disconnect(IPin* inPin) = 0;
  virtual HRESULT SetDefaultSyncSource() = 0;
};

class IGraphBuilder : public IFilterGraph {
public:
  using Base = IFilterGraph;
  static constexpr IID kIid = MakeGuid("56A868A9-0AD4-11CE-B03A-0020AF0BA770");
  // Direct first, then through registered transforms (automatic connection).
  virtual HRESULT Connect(IPin* inOutput, IPin* inInput) = 0;
  // Builds the rest of the graph downstream of an output pin.
  virtual HRESULT Render(IPin* inOutput) = 0;
  virtual HRESULT RenderFile(LPCOLESTR inFile, LPCOLESTR inPlayList) = 0;
  virtual HRESULT AddSourceFilter(LPCOLESTR inFile, LPCOLESTR inFilterName, IBaseFilter** outFilter) = 0;
  virtual HRESULT SetLogFile(ULONG_PTR inFile) = 0;
  virtual HRESULT Abort() = 0;
  virtual HRESULT ShouldOperationContinue() = 0;
};

inline constexpr HRESULT VFW_S_DUPLICATE_NAME = MakeHResult(0x0004022D);

// The site a graph builder asks about each filter it is about to use for automatic connection.
// A failure from either method makes the builder pass that filter over.
class IAMGraphBuilderCallback : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("4995F511-9DDB-4F12-BD3B-F04611807B79");
  virtual HRESULT SelectedFilter(IMoniker* inMoniker) = 0;
  virtual HRESULT CreatedFilter(IBaseFilter* inFilter) = 0;
};

class IObjectWithSite : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("FC4801A3-2BA9-11CF-A229-00AA003D7352");
  virtual HRESULT SetSite(IUnknown* inSite) = 0;
  virtual HRESULT GetSite(REFIID inIid, void** outSite) = 0;
};

using OAFilterState = long;
using OAEVENT = LONG_PTR;

class IMediaControl : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("56A868B1-0AD4-11CE-B03A-0020AF0BA770");
  // S_OK when every filter reached the state, S_FALSE when some are still on the way.
  virtual HRESULT Run() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Stop() = 0;
  // Waits up to inMilliseconds for the state to settle: VFW_S_STATE_INTERMEDIATE when it has not.
  virtual HRESULT GetState(long inMilliseconds, OAFilterState* outState) = 0;
  virtual HRESULT StopWhenReady() = 0;
};

class IMediaEvent : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("56A868B6-0AD4-11CE-B03A-0020AF0BA770");
  // A manual-reset event (a HANDLE to a sync::Handle) that is set while events are queued.
  virtual HRESULT GetEventHandle(OAEVENT* outEvent) = 0;
  // E_ABORT when no event came within inMilliseconds.
  virtual HRESULT GetEvent(long* outCode, LONG_PTR* outParam1, LONG_PTR* outParam2, long inMilliseconds) = 0;
  // Returns with the completion code (EC_COMPLETE, EC_ERRORABORT, EC_USERABORT), E_ABORT after
  // the timeout, VFW_E_WRONG_STATE when the graph is or becomes stopped.
  virtual HRESULT WaitForCompletion(long inMilliseconds, long* outCode) = 0;
  virtual HRESULT CancelDefaultHandling(long inCode) = 0;
  virtual HRESULT RestoreDefaultHandling(long inCode) = 0;
  virtual HRESULT FreeEventParams(long inCode, LONG_PTR inParam1, LONG_PTR inParam2) = 0;
};

class IMediaEventEx : public IMediaEvent {
public:
  using Base = IMediaEvent;
  static constexpr IID kIid = MakeGuid("56A868C0-0AD4-11CE-B03A-0020AF0BA770");
  virtual HRESULT SetNotifyWindow(LONG_PTR inWindow, long inMessage, LONG_PTR inInstance) = 0;
  virtual HRESULT SetNotifyFlags(long inFlags) = 0;
  virtual HRESULT GetNotifyFlags(long* outFlags) = 0;
};

inline constexpr long AM_MEDIAEVENT_NONOTIFY = 0x01;

// What filters raise events through (the graph answers it).
class IMediaEventSink : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("56A868A2-0AD4-11CE-B03A-0020AF0BA770");
  virtual HRESULT Notify(long inCode, LONG_PTR inParam1, LONG_PTR inParam2) = 0;
};

class IMediaSeeking : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("36B73880-C2C8-11CF-8B46-00805F6CEF60");
  virtual HRESULT GetCapabilities(DWORD* outCapabilities) = 0;
  virtual HRESULT CheckCapabilities(DWORD* ioCapabilities) = 0;
  virtual HRESULT IsFormatSupported(const GUID* inFormat) = 0;
  virtual HRESULT QueryPreferredFormat(GUID* outFormat) = 0;
  virtual HRESULT GetTimeFormat(GUID* outFormat) = 0;
  virtual HRESULT IsUsingTimeFormat(const GUID* inFormat) = 0;
  virtual HRESULT SetTimeFormat(const GUID* inFormat) = 0;
  virtual HRESULT GetDuration(LONGLONG* outDuration) = 0;
  virtual HRESULT GetStopPosition(LONGLONG* outStop) = 0;
  virtual HRESULT GetCurrentPosition(LONGLONG* outCurrent) = 0;
  virtual HRESULT ConvertTimeFormat(LONGLONG* outTarget, const GUID* inTargetFormat, LONGLONG inSource,
                                    const GUID* inSourceFormat) = 0;
  virtual HRESULT SetPositions(LONGLONG* ioCurrent, DWORD inCurrentFlags, LONGLONG* ioStop, DWORD inStopFlags) = 0;
  virtual HRESULT GetPositions(LONGLONG* outCurrent, LONGLONG* outStop) = 0;
  virtual HRESULT GetAvailable(LONGLONG* outEarliest, LONGLONG* outLatest) = 0;
  virtual HRESULT SetRate(double inRate) = 0;
  virtual HRESULT GetRate(double* outRate) = 0;
  virtual HRESULT GetPreroll(LONGLONG* outPreroll) = 0;
};

// Tells the graph which of its filters render (their completions are counted).
class IAMFilterMiscFlags : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("2DD74950-A890-11D1-ABE8-00A0C905F375");
  virtual ULONG GetMiscFlags() = 0;
};

class IRunningObjectTable : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("00000010-0000-0000-C000-000000000046");
  virtual HRESULT Register(DWORD inFlags, IUnknown* inObject, IMoniker* inName, DWORD* outCookie) = 0;
  virtual HRESULT Revoke(DWORD inCookie) = 0;
  // S_OK when an object is registered under the name's display name, S_FALSE otherwise.
  virtual HRESULT IsRunning(IMoniker* inName) = 0;
  virtual HRESULT GetObject(IMoniker* inName, IUnknown** outObject) = 0;
};

// The process's running object table (graphs register themselves for outside inspection; here
// only the process itself can look).
HRESULT GetRunningObjectTable(DWORD inReserved, IRunningObjectTable** outTable);
// An item moniker: its display name is the delimiter followed by the item.
HRESULT CreateItemMoniker(LPCOLESTR inDelimiter, LPCOLESTR inItem, IMoniker** outMoniker);

inline constexpr HRESULT MK_S_MONIKERALREADYREGISTERED = MakeHResult(0x000401E7);
inline constexpr HRESULT MK_E_UNAVAILABLE = MakeHResult(0x800401E3);

inline constexpr IID IID_IGraphBuilder = IGraphBuilder::kIid;
inline constexpr IID IID_IFilterGraph = IFilterGraph::kIid;
inline constexpr IID IID_IMediaControl = IMediaControl::kIid;
inline constexpr IID IID_IMediaSeeking = IMediaSeeking::kIid;
inline constexpr IID IID_IMediaEvent = IMediaEvent::kIid;
inline constexpr IID IID_IMediaEventEx = IMediaEventEx::kIid;
inline constexpr IID IID_IMediaEventSink = IMediaEventSink::kIid;
inline constexpr IID IID_IAMGraphBuilderCallback = IAMGraphBuilderCallback::kIid;
inline constexpr IID IID_IObjectWithSite = IObjectWithSite::kIid;
inline constexpr IID IID_IReferenceClock = IReferenceClock::kIid;

}  // namespace platform::dshow
