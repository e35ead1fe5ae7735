// The filter graph manager (CLSID_FilterGraph): holds the filters, connects pins directly or through
// registered transforms, renders pins and files, runs the graph through paused (reporting
// intermediate states), hands seeking to the renderers (and through them to the upstream filter
// that seeks), collects the filters' events and completes once every renderer has ended.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/FilterMapper.h"
#include "platform/dshow/GraphInterfaces.h"
#include "platform/sync/Handle.h"

namespace platform::dshow {

class FilterGraphImpl
    : public ComObject<IGraphBuilder, IMediaControl, IMediaSeeking, IMediaEventEx, IMediaEventSink, IObjectWithSite,
                       IMediaFilter> {
public:
  FilterGraphImpl();
  ~FilterGraphImpl() override;

  // IFilterGraph
  HRESULT AddFilter(IBaseFilter* inFilter, LPCOLESTR inName) override;
  HRESULT RemoveFilter(IBaseFilter* inFilter) override;
  // Newest filter first.
  HRESULT EnumFilters(IEnumFilters** outEnum) override;
  HRESULT FindFilterByName(LPCOLESTR inName, IBaseFilter** outFilter) override;
  HRESULT ConnectDirect(IPin* inOutput, IPin* inInput, const AM_MEDIA_TYPE* inType) override;
  HRESULT Reconnect(IPin* inPin) override;
  HRESULT Disconnect(IPin* inPin) override;
  HRESULT SetDefaultSyncSource() override;
  // IGraphBuilder
  HRESULT Connect(IPin* inOutput, IPin* inInput) override;
  HRESULT Render(IPin* inOutput) override;
  HRESULT RenderFile(LPCOLESTR inFile, LPCOLESTR inPlayList) override;
  HRESULT AddSourceFilter(LPCOLESTR inFile, LPCOLESTR inFilterName, IBaseFilter** outFilter) override;
  HRESULT SetLogFile(ULONG_PTR inFile) override;
  HRESULT Abort() override;
  HRESULT ShouldOperationContinue() override;

  // IMediaControl (Stop and Pause also serve IMediaFilter)
  HRESULT Run() override;
  HRESULT Pause() override;
  HRESULT Stop() override;
  HRESULT GetState(long inMilliseconds, OAFilterState* outState) override;
  HRESULT StopWhenReady() override;

  // IMediaSeeking
  HRESULT GetCapabilities(DWORD* outCapabilities) override;
  HRESULT CheckCapabilities(DWORD* ioCapabilities) override;
  HRESULT IsFormatSupported(const GUID* inFormat) override;
  HRESULT QueryPreferredFormat(GUID* outFormat) override;
  HRESULT GetTimeFormat(GUID* outFormat) override;
  HRESULT IsUsingTimeFormat(const GUID* inFormat) override;
  HRESULT SetTimeFormat(const GUID* inFormat) override;
  HRESULT GetDuration(LONGLONG* outDuration) override;
  HRESULT GetStopPosition(LONGLONG* outStop) override;
  HRESULT GetCurrentPosition(LONGLONG* outCurrent) override;
  HRESULT ConvertTimeFormat(LONGLONG* outTarget, const GUID* inTargetFormat, LONGLONG inSource,
                            const GUID* inSourceFormat) override;
  HRESULT SetPositions(LONGLONG* ioCurrent, DWORD inCurrentFlags, LONGLONG* ioStop, DWORD inStopFlags) override;
  HRESULT GetPositions(LONGLONG* outCurrent, LONGLONG* outStop) override;
  HRESULT GetAvailable(LONGLONG* outEarliest, LONGLONG* outLatest) override;
  HRESULT SetRate(double inRate) override;
  HRESULT GetRate(double* outRate) override;
  HRESULT GetPreroll(LONGLONG* outPreroll) override;

  // IMediaEvent, IMediaEventEx
  HRESULT GetEventHandle(OAEVENT* outEvent) override;
  HRESULT GetEvent(long* outCode, LONG_PTR* outParam1, LONG_PTR* outParam2, long inMilliseconds) override;
  HRESULT WaitForCompletion(long inMilliseconds, long* outCode) override;
  HRESULT CancelDefaultHandling(long inCode) override;
  HRESULT RestoreDefaultHandling(long inCode) override;
  HRESULT FreeEventParams(long inCode, LONG_PTR inParam1, LONG_PTR inParam2) override;
  HRESULT SetNotifyWindow(LONG_PTR inWindow, long inMessage, LONG_PTR inInstance) override;
  HRESULT SetNotifyFlags(long inFlags) override;
  HRESULT GetNotifyFlags(long* outFlags) override;

  // IMediaEventSink
  HRESULT Notify(long inCode, LONG_PTR inParam1, LONG_PTR inParam2) override;

  // IObjectWithSite
  HRESULT SetSite(IUnknown* inSite) override;
  HRESULT GetSite(REFIID inIid, void** outSite) override;

  // IMediaFilter (the graph as one filter)
  HRESULT GetClassID(CLSID* outClassId) override;
  HRESULT Run(REFERENCE_TIME inStart) override;
  HRESULT GetState(DWORD inMilliseconds, FILTER_STATE* outState) override;
  HRESULT SetSyncSource(IReferenceClock* inClock) override;
  HRESULT GetSyncSource(IReferenceClock** outClock) override;

private:
  struct Entry {
    ComPtr<IBaseFilter> mFilter;
    std::u16string mName;
  };
  struct Event {
    long mCode;
    LONG_PTR mParam1;
    LONG_PTR mParam2;
  };

  bool Contains(IBaseFilter* inFilter);
  bool PinInGraph(IPin* inPin);
  std::vector<ComPtr<IBaseFilter>> FiltersDownstreamFirst();
  std::vector<ComPtr<IMediaSeeking>> Seekers();
  HRESULT ChooseClock();
  HRESULT ChangeState(FILTER_STATE inTarget);
  HRESULT SettledState(DWORD inMilliseconds);
  // Pauses a running graph around a position or rate change and runs it again from stream time 0.
  template <typename Change>
  HRESULT WithStreamRestart(Change inChange);

  HRESULT ConnectVia(IPin* inOutput, IPin* inInput, int inDepth);
  HRESULT RenderVia(IPin* inOutput, int inDepth);
  // The registered filter, vetted by the site and added to the graph; null when passed over.
  ComPtr<IBaseFilter> AddCandidate(const FilterRegistration& inRegistration);
  void RemoveQuietly(IBaseFilter* inFilter);
  HRESULT RenderOutputs(IBaseFilter* inFilter, int inDepth, bool& outAll, bool& outAny);

  void QueueEvent(long inCode, LONG_PTR inParam1, LONG_PTR inParam2);
  void ResetCompletion(bool inCountRenderers);

  std::recursive_mutex mGraphLock;
  std::vector<Entry> mFilters;  // in the order added
  FILTER_STATE mState = State_Stopped;
  ComPtr<IReferenceClock> mClock;
  bool mClockSet = false;  // chosen, or set by the application (null: no clock)
  REFERENCE_TIME mStart = 0;
  REFERENCE_TIME mStreamTimeAtPause = 0;
  GUID mTimeFormat;
  double mRate = 1.0;
  ComPtr<IUnknown> mSite;
  unsigned mNameCounter = 0;

  std::mutex mEventMutex;
  std::condition_variable mEventChanged;
  std::deque<Event> mEvents;
  sync::Handle mEventHandle;
  std::set<long> mNoDefaultHandling;
  std::set<LONG_PTR> mCompletedRenderers;
  size_t mRendererCount = 0;
  bool mCompleted = false;
  long mCompletionCode = 0;
  bool mEventStopped = true;  // the graph's state seen by event waiters
  long mNotifyFlags = 0;
};

// Registers CLSID_FilterGraph and CLSID_SystemClock in the class table; a program calls it once.
void RegisterFilterGraph();

}  // namespace platform::dshow
