#include "platform/dshow/FilterGraphImpl.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>

#include "platform/com/ClassTable.h"
#include "platform/dshow/EnumPinsImpl.h"
#include "platform/dshow/FilterInterfaces.h"
#include "platform/dshow/MediaType.h"
#include "platform/dshow/SystemClockImpl.h"
#include "platform/fs/PathMapping.h"
#include "platform/ks/IKsControl.h"
#include "platform/registry/WideText.h"
#include "platform/sync/Events.h"
#include "platform/sync/SyncCodes.h"

namespace platform::dshow {

namespace {

// Automatic connection and rendering go at most this many filters deep.
constexpr int kMaxDepth = 5;
// The graph starts running this far after the call, so every filter is running by then.
constexpr REFERENCE_TIME kRunLatency = 100000;
constexpr long kInfiniteWait = -1;

template <typename Visit>
void ForEachPin(IBaseFilter* inFilter, Visit inVisit) {
  ComPtr<IEnumPins> pins;
  if (FAILED(inFilter->EnumPins(pins.ReleaseAndGetAddressOf())) || !pins) return;
  for (;;) {
    ComPtr<IPin> pin;
    ULONG fetched = 0;
    if (pins->Next(1, pin.ReleaseAndGetAddressOf(), &fetched) != S_OK || fetched != 1) break;
    PIN_DIRECTION direction;
    if (FAILED(pin->QueryDirection(&direction))) continue;
    if (!inVisit(pin.Get(), direction)) break;
  }
}

ComPtr<IBaseFilter> OwnerOf(IPin* inPin) {
  PIN_INFO info{};
  if (FAILED(inPin->QueryPinInfo(&info))) return nullptr;
  return ComPtr<IBaseFilter>::Adopt(info.pFilter);
}

bool IsConnected(IPin* inPin) {
  ComPtr<IPin> peer;
  return SUCCEEDED(inPin->ConnectedTo(peer.ReleaseAndGetAddressOf())) && peer;
}

bool IsRenderer(IBaseFilter* inFilter) {
  ComPtr<IAMFilterMiscFlags> flags;
  if (FAILED(inFilter->QueryInterface(IAMFilterMiscFlags::kIid, flags.ReleaseAndGetVoidAddress()))) return false;
  return (flags->GetMiscFlags() & AM_FILTER_MISC_FLAGS_IS_RENDERER) != 0;
}

std::vector<MediaTypePair> PreferredTypes(IPin* inPin) {
  std::vector<MediaTypePair> result;
  ComPtr<IEnumMediaTypes> types;
  if (SUCCEEDED(inPin->EnumMediaTypes(types.ReleaseAndGetAddressOf())) && types) {
    for (;;) {
      AM_MEDIA_TYPE* type = nullptr;
      ULONG fetched = 0;
      if (types->Next(1, &type, &fetched) != S_OK || fetched != 1) break;
      result.push_back({type->majortype, type->subtype});
      DeleteMediaType(type);
    }
  }
  // A pin that names no type may still connect to anything.
  if (result.empty()) result.push_back({GUID_NULL, GUID_NULL});
  return result;
}

std::u16string ExtensionOf(const std::u16string& inFile) {
  const size_t dot = inFile.find_last_of(u'.');
  const size_t slash = inFile.find_last_of(u"/\\");
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return {};
  return inFile.substr(dot + 1);
}

}  // namespace

FilterGraphImpl::FilterGraphImpl() : mTimeFormat(TIME_FORMAT_MEDIA_TIME) {
  sync::CreateEvent(mEventHandle, sync::EventReset::Manual, false);
}

FilterGraphImpl::~FilterGraphImpl() {
  Stop();
  std::vector<Entry> filters;
  {
    std::lock_guard lock(mGraphLock);
    filters = mFilters;
  }
  for (Entry& entry : filters) RemoveFilter(entry.mFilter.Get());
}

bool FilterGraphImpl::Contains(IBaseFilter* inFilter) {
  std::lock_guard lock(mGraphLock);
  return std::any_of(mFilters.begin(), mFilters.end(), [&](const Entry& inEntry) { return inEntry.mFilter.Get() == inFilter; });
}

bool FilterGraphImpl::PinInGraph(IPin* inPin) {
  ComPtr<IBaseFilter> owner = OwnerOf(inPin);
  return owner && Contains(owner.Get());
}

HRESULT FilterGraphImpl::AddFilter(IBaseFilter* inFilter, LPCOLESTR inName) {
  if (inFilter == nullptr) return E_POINTER;
  std::lock_guard lock(mGraphLock);
  if (Contains(inFilter)) return VFW_E_DUPLICATE_NAME;
  std::u16string name = inName != nullptr ? std::u16string(inName) : std::u16string();
  if (name.size() >= MAX_FILTER_NAME) name.resize(MAX_FILTER_NAME - 1);
  auto taken = [&](const std::u16string& inCandidate) {
    return std::any_of(mFilters.begin(), mFilters.end(), [&](const Entry& inEntry) { return inEntry.mName == inCandidate; });
  };
  HRESULT result = S_OK;
  if (name.empty()) name = u"Filter";
  if (taken(name)) {
    result = VFW_S_DUPLICATE_NAME;
    std::u16string candidate;
    do {
      char digits[8];
      snprintf(digits, sizeof digits, " %04u", ++mNameCounter % 10000);
      candidate = name.substr(0, MAX_FILTER_NAME - 6) + std::u16string(digits, digits + 5);
    } while (taken(candidate));
    name = candidate;
  }
  if (const HRESULT hr = inFilter->JoinFilterGraph(static_cast<IFilterGraph*>(static_cast<IGraphBuilder*>(this)),
                                                   name.c_str());
      FAILED(hr))
    return hr;
  mFilters.push_back({ComPtr<IBaseFilter>(inFilter), name});
  if (mClockSet) inFilter->SetSyncSource(mClock.Get());
  return result;
}

HRESULT FilterGraphImpl::RemoveFilter(IBaseFilter* inFilter) {
  if (inFilter == nullptr) return E_POINTER;
  std::lock_guard lock(mGraphLock);
  const auto found =
      std::find_if(mFilters.begin(), mFilters.end(), [&](const Entry& inEntry) { return inEntry.mFilter.Get() == inFilter; });
  if (found == mFilters.end()) return VFW_E_NOT_FOUND;
  ComPtr<IBaseFilter> filter = found->mFilter;
  filter->Stop();
  ForEachPin(filter.Get(), [&](IPin* inPin, PIN_DIRECTION) {
    ComPtr<IPin> peer;
    if (SUCCEEDED(inPin->ConnectedTo(peer.ReleaseAndGetAddressOf())) && peer) {
      // The peer's filter may be running; a connection only goes while both are stopped.
      if (ComPtr<IBaseFilter> other = OwnerOf(peer.Get())) other->Stop();
      peer->Disconnect();
      inPin->Disconnect();
    }
    return true;
  });
  mFilters.erase(found);
  filter->SetSyncSource(nullptr);
  filter->JoinFilterGraph(nullptr, nullptr);
  return S_OK;
}

HRESULT FilterGraphImpl::EnumFilters(IEnumFilters** outEnum) {
  if (outEnum == nullptr) return E_POINTER;
  std::vector<ComPtr<IBaseFilter>> filters;
  {
    std::lock_guard lock(mGraphLock);
    for (auto it = mFilters.rbegin(); it != mFilters.rend(); ++it) filters.push_back(it->mFilter);
  }
  *outEnum = new EnumFiltersImpl(std::move(filters));
  return S_OK;
}

HRESULT FilterGraphImpl::FindFilterByName(LPCOLESTR inName, IBaseFilter** outFilter) {
  if (outFilter == nullptr || inName == nullptr) return E_POINTER;
  *outFilter = nullptr;
  std::lock_guard lock(mGraphLock);
  for (const Entry& entry : mFilters)
    if (entry.mName == inName) return entry.mFilter.CopyTo(outFilter);
  return VFW_E_NOT_FOUND;
}

HRESULT FilterGraphImpl::ConnectDirect(IPin* inOutput, IPin* inInput, const AM_MEDIA_TYPE* inType) {
  if (inOutput == nullptr || inInput == nullptr) return E_POINTER;
  std::lock_guard lock(mGraphLock);
  if (!PinInGraph(inOutput) || !PinInGraph(inInput)) return VFW_E_NOT_IN_GRAPH;
  PIN_DIRECTION outDirection;
  PIN_DIRECTION inDirection;
  if (FAILED(inOutput->QueryDirection(&outDirection)) || FAILED(inInput->QueryDirection(&inDirection)) ||
      outDirection != PINDIR_OUTPUT || inDirection != PINDIR_INPUT)
    return VFW_E_INVALID_DIRECTION;
  if (ComPtr<IBaseFilter>(OwnerOf(inOutput)) == OwnerOf(inInput)) return VFW_E_CIRCULAR_GRAPH;
  return inOutput->Connect(inInput, inType);
}

HRESULT FilterGraphImpl::Reconnect(IPin* inPin) {
  if (inPin == nullptr) return E_POINTER;
  std::lock_guard lock(mGraphLock);
  ComPtr<IPin> peer;
  if (FAILED(inPin->ConnectedTo(peer.ReleaseAndGetAddressOf())) || !peer) return VFW_E_NOT_CONNECTED;
  PIN_DIRECTION direction;
  inPin->QueryDirection(&direction);
  IPin* output = direction == PINDIR_OUTPUT ? inPin : peer.Get();
  IPin* input = direction == PINDIR_OUTPUT ? peer.Get() : inPin;
  output->Disconnect();
  input->Disconnect();
  return ConnectDirect(output, input, nullptr);
}

HRESULT FilterGraphImpl::Disconnect(IPin* inPin) {
  if (inPin == nullptr) return E_POINTER;
  return inPin->Disconnect();
}

HRESULT FilterGraphImpl::SetDefaultSyncSource() {
  std::lock_guard lock(mGraphLock);
  mClockSet = false;
  return ChooseClock();
}

HRESULT FilterGraphImpl::ChooseClock() {
  if (mClockSet) return S_OK;
  // A renderer's own clock is preferred (it knows when it shows), then any filter's, then ours.
  ComPtr<IReferenceClock> clock;
  for (int pass = 0; pass < 2 && !clock; ++pass) {
    for (const Entry& entry : mFilters) {
      if ((pass == 0) != IsRenderer(entry.mFilter.Get())) continue;
      if (SUCCEEDED(entry.mFilter->QueryInterface(IID_IReferenceClock, clock.ReleaseAndGetVoidAddress()))) break;
    }
  }
  if (!clock) clock = ComPtr<IReferenceClock>::Adopt(new SystemClockImpl);
  mClock = clock;
  mClockSet = true;
  for (const Entry& entry : mFilters) entry.mFilter->SetSyncSource(mClock.Get());
  return S_OK;
}

HRESULT FilterGraphImpl::Connect(IPin* inOutput, IPin* inInput) {
  if (inOutput == nullptr || inInput == nullptr) return E_POINTER;
  std::lock_guard lock(mGraphLock);
  if (mState != State_Stopped) return VFW_E_NOT_STOPPED;
  return ConnectVia(inOutput, inInput, 0);
}

ComPtr<IBaseFilter> FilterGraphImpl::AddCandidate(const FilterRegistration& inRegistration) {
  ComPtr<IAMGraphBuilderCallback> callback;
  if (mSite) mSite->QueryInterface(IID_IAMGraphBuilderCallback, callback.ReleaseAndGetVoidAddress());
  if (callback) {
    ComPtr<IMoniker> moniker = MakeFilterMoniker(inRegistration);
    if (FAILED(callback->SelectedFilter(moniker.Get()))) return nullptr;
  }
  ComPtr<IBaseFilter> filter;
  if (FAILED(com::CoCreateInstance(inRegistration.mClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   filter.ReleaseAndGetVoidAddress())))
    return nullptr;
  if (callback && FAILED(callback->CreatedFilter(filter.Get()))) return nullptr;
  if (FAILED(AddFilter(filter.Get(), inRegistration.mName.c_str()))) return nullptr;
  return filter;
}

void FilterGraphImpl::RemoveQuietly(IBaseFilter* inFilter) { RemoveFilter(inFilter); }

HRESULT FilterGraphImpl::ConnectVia(IPin* inOutput, IPin* inInput, int inDepth) {
  if (SUCCEEDED(ConnectDirect(inOutput, inInput, nullptr))) return S_OK;
  if (inDepth >= kMaxDepth) return VFW_E_CANNOT_CONNECT;
  ComPtr<IBaseFilter> target = OwnerOf(inInput);
  for (const FilterRegistration& candidate : MatchingFilters(PreferredTypes(inOutput))) {
    if (!candidate.mHasOutputs) continue;
    ComPtr<IBaseFilter> filter = AddCandidate(candidate);
    if (!filter) continue;
    bool joined = false;
    ForEachPin(filter.Get(), [&](IPin* inPin, PIN_DIRECTION inDirection) {
      if (inDirection != PINDIR_INPUT || IsConnected(inPin)) return true;
      if (FAILED(ConnectDirect(inOutput, inPin, nullptr))) return true;
      ForEachPin(filter.Get(), [&](IPin* inOut, PIN_DIRECTION inOutDirection) {
        if (inOutDirection != PINDIR_OUTPUT || IsConnected(inOut)) return true;
        joined = SUCCEEDED(ConnectVia(inOut, inInput, inDepth + 1));
        return !joined;
      });
      if (!joined) {
        inOutput->Disconnect();
        inPin->Disconnect();
      }
      return false;
    });
    if (joined) return S_OK;
    RemoveQuietly(filter.Get());
  }
  return VFW_E_CANNOT_CONNECT;
}

HRESULT FilterGraphImpl::RenderOutputs(IBaseFilter* inFilter, int inDepth, bool& outAll, bool& outAny) {
  outAll = true;
  outAny = false;
  bool hasOutputs = false;
  ForEachPin(inFilter, [&](IPin* inPin, PIN_DIRECTION inDirection) {
    if (inDirection != PINDIR_OUTPUT || IsConnected(inPin)) return true;
    hasOutputs = true;
    if (SUCCEEDED(RenderVia(inPin, inDepth + 1))) {
      outAny = true;
    } else {
      outAll = false;
    }
    return true;
  });
  // A filter without free outputs (a renderer) ends the chain.
  if (!hasOutputs) outAny = true;
  return S_OK;
}

HRESULT FilterGraphImpl::RenderVia(IPin* inOutput, int inDepth) {
  if (inDepth > kMaxDepth) return VFW_E_CANNOT_RENDER;
  ComPtr<IBaseFilter> own = OwnerOf(inOutput);
  // Filters already in the graph first, oldest first.
  std::vector<ComPtr<IBaseFilter>> present;
  {
    std::lock_guard lock(mGraphLock);
    for (const Entry& entry : mFilters)
      if (entry.mFilter.Get() != own.Get()) present.push_back(entry.mFilter);
  }
  for (const ComPtr<IBaseFilter>& filter : present) {
    bool done = false;
    bool partial = false;
    ForEachPin(filter.Get(), [&](IPin* inPin, PIN_DIRECTION inDirection) {
      if (inDirection != PINDIR_INPUT || IsConnected(inPin)) return true;
      if (FAILED(ConnectDirect(inOutput, inPin, nullptr))) return true;
      bool all = true;
      bool any = true;
      RenderOutputs(filter.Get(), inDepth, all, any);
      done = true;
      partial = !all;
      return false;
    });
    if (done) return partial ? VFW_S_PARTIAL_RENDER : S_OK;
  }
  for (const FilterRegistration& candidate : MatchingFilters(PreferredTypes(inOutput))) {
    ComPtr<IBaseFilter> filter = AddCandidate(candidate);
    if (!filter) continue;
    HRESULT result = VFW_E_CANNOT_RENDER;
    ForEachPin(filter.Get(), [&](IPin* inPin, PIN_DIRECTION inDirection) {
      if (inDirection != PINDIR_INPUT || IsConnected(inPin)) return true;
      if (FAILED(ConnectDirect(inOutput, inPin, nullptr))) return true;
      bool all = true;
      bool any = false;
      RenderOutputs(filter.Get(), inDepth, all, any);
      if (any) {
        result = all ? S_OK : VFW_S_PARTIAL_RENDER;
      } else {
        inOutput->Disconnect();
        inPin->Disconnect();
      }
      return false;
    });
    if (SUCCEEDED(result)) return result;
    RemoveQuietly(filter.Get());
  }
  return VFW_E_CANNOT_RENDER;
}

HRESULT FilterGraphImpl::Render(IPin* inOutput) {
  if (inOutput == nullptr) return E_POINTER;
  std::lock_guard lock(mGraphLock);
  if (mState != State_Stopped) return VFW_E_NOT_STOPPED;
  if (!PinInGraph(inOutput)) return VFW_E_NOT_IN_GRAPH;
  PIN_DIRECTION direction;
  if (FAILED(inOutput->QueryDirection(&direction)) || direction != PINDIR_OUTPUT) return VFW_E_INVALID_DIRECTION;
  if (IsConnected(inOutput)) return VFW_E_ALREADY_CONNECTED;
  return RenderVia(inOutput, 0);
}

HRESULT FilterGraphImpl::AddSourceFilter(LPCOLESTR inFile, LPCOLESTR inFilterName, IBaseFilter** outFilter) {
  if (inFile == nullptr || outFilter == nullptr) return E_POINTER;
  *outFilter = nullptr;
  const std::u16string file(inFile);
  // Addresses are for their source to judge; a plain path must name a file.
  if (file.find(u"://") == std::u16string::npos) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(std::filesystem::path(fs::ToNativePath(registry::ToUtf8(file))), error))
      return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  }
  HRESULT failure = VFW_E_UNKNOWN_FILE_TYPE;
  std::lock_guard lock(mGraphLock);
  for (const FilterRegistration& candidate : FileSourcesFor(ExtensionOf(file))) {
    ComPtr<IBaseFilter> filter;
    if (FAILED(com::CoCreateInstance(candidate.mClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                     filter.ReleaseAndGetVoidAddress())))
      continue;
    ComPtr<IFileSourceFilter> source;
    if (FAILED(filter->QueryInterface(IID_IFileSourceFilter, source.ReleaseAndGetVoidAddress()))) continue;
    if (const HRESULT hr = source->Load(inFile, nullptr); FAILED(hr)) {
      failure = hr;
      continue;
    }
    if (const HRESULT hr = AddFilter(filter.Get(), inFilterName != nullptr ? inFilterName : inFile); FAILED(hr))
      return hr;
    *outFilter = filter.Detach();
    return S_OK;
  }
  return failure;
}

HRESULT FilterGraphImpl::RenderFile(LPCOLESTR inFile, LPCOLESTR) {
  if (inFile == nullptr) return E_POINTER;
  std::lock_guard lock(mGraphLock);
  if (mState != State_Stopped) return VFW_E_NOT_STOPPED;
  ComPtr<IBaseFilter> source;
  if (const HRESULT hr = AddSourceFilter(inFile, inFile, source.ReleaseAndGetAddressOf()); FAILED(hr)) return hr;
  bool all = true;
  bool any = false;
  bool hasOutputs = false;
  ForEachPin(source.Get(), [&](IPin* inPin, PIN_DIRECTION inDirection) {
    if (inDirection != PINDIR_OUTPUT) return true;
    hasOutputs = true;
    if (SUCCEEDED(RenderVia(inPin, 0))) {
      any = true;
    } else {
      all = false;
    }
    return true;
  });
  if (!hasOutputs || !any) {
    RemoveQuietly(source.Get());
    return VFW_E_CANNOT_RENDER;
  }
  return all ? S_OK : VFW_S_PARTIAL_RENDER;
}

HRESULT FilterGraphImpl::SetLogFile(ULONG_PTR) { return S_OK; }
HRESULT FilterGraphImpl::Abort() { return S_OK; }
HRESULT FilterGraphImpl::ShouldOperationContinue() { return S_OK; }

std::vector<ComPtr<IBaseFilter>> FilterGraphImpl::FiltersDownstreamFirst() {
  // A filter comes after every filter its outputs feed, so samples never reach a filter that is
  // not yet in the new state.
  std::vector<ComPtr<IBaseFilter>> remaining;
  for (const Entry& entry : mFilters) remaining.push_back(entry.mFilter);
  std::vector<ComPtr<IBaseFilter>> ordered;
  while (!remaining.empty()) {
    bool progressed = false;
    for (size_t i = 0; i < remaining.size();) {
      bool ready = true;
      ForEachPin(remaining[i].Get(), [&](IPin* inPin, PIN_DIRECTION inDirection) {
        if (inDirection != PINDIR_OUTPUT) return true;
        ComPtr<IPin> peer;
        if (FAILED(inPin->ConnectedTo(peer.ReleaseAndGetAddressOf())) || !peer) return true;
        ComPtr<IBaseFilter> downstream = OwnerOf(peer.Get());
        ready = std::none_of(remaining.begin(), remaining.end(),
                             [&](const ComPtr<IBaseFilter>& inOther) { return inOther == downstream; });
        return ready;
      });
      if (ready) {
        ordered.push_back(remaining[i]);
        remaining.erase(remaining.begin() + static_cast<long>(i));
        progressed = true;
      } else {
        ++i;
      }
    }
    if (!progressed) {
      // A cycle: take the rest as they are.
      ordered.insert(ordered.end(), remaining.begin(), remaining.end());
      break;
    }
  }
  return ordered;
}

void FilterGraphImpl::ResetCompletion(bool inCountRenderers) {
  size_t renderers = 0;
  if (inCountRenderers) {
    for (const Entry& entry : mFilters) {
      if (!IsRenderer(entry.mFilter.Get())) continue;
      bool connected = false;
      ForEachPin(entry.mFilter.Get(), [&](IPin* inPin, PIN_DIRECTION inDirection) {
        connected = inDirection == PINDIR_INPUT && IsConnected(inPin);
        return !connected;
      });
      if (connected) ++renderers;
    }
  }
  std::lock_guard lock(mEventMutex);
  mCompletedRenderers.clear();
  mCompleted = false;
  mCompletionCode = 0;
  if (inCountRenderers) mRendererCount = renderers;
}

HRESULT FilterGraphImpl::ChangeState(FILTER_STATE inTarget) {
  const FILTER_STATE previous = mState;
  if (previous == inTarget) return S_OK;
  if (inTarget != State_Stopped) ChooseClock();
  if (previous == State_Stopped) ResetCompletion(true);
  HRESULT result = S_OK;
  const std::vector<ComPtr<IBaseFilter>> filters = FiltersDownstreamFirst();
  if (inTarget == State_Stopped) {
    for (const auto& filter : filters) {
      const HRESULT hr = filter->Stop();
      if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    mState = State_Stopped;
    mStreamTimeAtPause = 0;
    ResetCompletion(false);
    {
      std::lock_guard lock(mEventMutex);
      mEventStopped = true;
    }
    mEventChanged.notify_all();
    return result;
  }
  if (inTarget == State_Paused || previous == State_Stopped) {
    if (previous == State_Running && mClock) {
      REFERENCE_TIME now = 0;
      mClock->GetTime(&now);
      mStreamTimeAtPause = now - mStart;
    }
    for (const auto& filter : filters) {
      const HRESULT hr = filter->Pause();
      if (FAILED(hr)) {
        for (const auto& other : filters) other->Stop();
        mState = State_Stopped;
        return hr;
      }
      if (hr == S_FALSE) result = S_FALSE;
    }
    mState = State_Paused;
    {
      std::lock_guard lock(mEventMutex);
      mEventStopped = false;
    }
  }
  if (inTarget == State_Running) {
    mStart = 0;
    if (mClock) {
      REFERENCE_TIME now = 0;
      mClock->GetTime(&now);
      mStart = now + kRunLatency - mStreamTimeAtPause;
    }
    result = S_OK;
    for (const auto& filter : filters) {
      const HRESULT hr = filter->Run(mStart);
      if (FAILED(hr)) {
        for (const auto& other : filters) other->Stop();
        mState = State_Stopped;
        return hr;
      }
    }
    mState = State_Running;
  }
  // S_FALSE while some filter is still on its way (a renderer waiting for its first sample).
  return SettledState(0) == VFW_S_STATE_INTERMEDIATE ? S_FALSE : result;
}

HRESULT FilterGraphImpl::SettledState(DWORD inMilliseconds) {
  std::vector<ComPtr<IBaseFilter>> filters;
  {
    std::lock_guard lock(mGraphLock);
    for (const Entry& entry : mFilters) filters.push_back(entry.mFilter);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(inMilliseconds);
  HRESULT result = S_OK;
  for (const auto& filter : filters) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    FILTER_STATE state;
    const HRESULT hr = filter->GetState(static_cast<DWORD>(std::max<int64_t>(0, left.count())), &state);
    if (hr == VFW_S_STATE_INTERMEDIATE) result = VFW_S_STATE_INTERMEDIATE;
    if (FAILED(hr)) return hr;
  }
  return result;
}

HRESULT FilterGraphImpl::Run() {
  std::lock_guard lock(mGraphLock);
  return ChangeState(State_Running);
}

HRESULT FilterGraphImpl::Pause() {
  std::lock_guard lock(mGraphLock);
  return ChangeState(State_Paused);
}

HRESULT FilterGraphImpl::Stop() {
  std::lock_guard lock(mGraphLock);
  return ChangeState(State_Stopped);
}

HRESULT FilterGraphImpl::GetState(long inMilliseconds, OAFilterState* outState) {
  if (outState == nullptr) return E_POINTER;
  FILTER_STATE state;
  {
    std::lock_guard lock(mGraphLock);
    state = mState;
  }
  *outState = state;
  if (state == State_Stopped) return S_OK;
  // A wait never outlasts the caller's limit; "infinite" is bounded by the state settling or a stop.
  return SettledState(inMilliseconds < 0 ? 0xFFFFFFFFu : static_cast<DWORD>(inMilliseconds));
}

HRESULT FilterGraphImpl::StopWhenReady() {
  std::lock_guard lock(mGraphLock);
  if (const HRESULT hr = ChangeState(State_Paused); FAILED(hr)) return hr;
  SettledState(10000);
  return ChangeState(State_Stopped);
}

std::vector<ComPtr<IMediaSeeking>> FilterGraphImpl::Seekers() {
  std::vector<ComPtr<IMediaSeeking>> result;
  std::lock_guard lock(mGraphLock);
  for (const Entry& entry : mFilters) {
    if (!IsRenderer(entry.mFilter.Get())) continue;
    ComPtr<IMediaSeeking> seeking;
    if (SUCCEEDED(entry.mFilter->QueryInterface(IID_IMediaSeeking, seeking.ReleaseAndGetVoidAddress())))
      result.push_back(seeking);
  }
  return result;
}

HRESULT FilterGraphImpl::GetCapabilities(DWORD* outCapabilities) {
  if (outCapabilities == nullptr) return E_POINTER;
  *outCapabilities = 0;
  const auto seekers = Seekers();
  if (seekers.empty()) return E_NOTIMPL;
  DWORD all = ~0u;
  for (const auto& seeking : seekers) {
    DWORD capabilities = 0;
    if (FAILED(seeking->GetCapabilities(&capabilities))) capabilities = 0;
    all &= capabilities;
  }
  *outCapabilities = all;
  return S_OK;
}

HRESULT FilterGraphImpl::CheckCapabilities(DWORD* ioCapabilities) {
  if (ioCapabilities == nullptr) return E_POINTER;
  DWORD have = 0;
  if (const HRESULT hr = GetCapabilities(&have); FAILED(hr)) return hr;
  const DWORD asked = *ioCapabilities;
  *ioCapabilities &= have;
  if (*ioCapabilities == asked) return S_OK;
  return *ioCapabilities != 0 ? S_FALSE : E_FAIL;
}

HRESULT FilterGraphImpl::IsFormatSupported(const GUID* inFormat) {
  if (inFormat == nullptr) return E_POINTER;
  const auto seekers = Seekers();
  if (seekers.empty()) return E_NOTIMPL;
  for (const auto& seeking : seekers)
    if (seeking->IsFormatSupported(inFormat) != S_OK) return S_FALSE;
  return S_OK;
}

HRESULT FilterGraphImpl::QueryPreferredFormat(GUID* outFormat) {
  if (outFormat == nullptr) return E_POINTER;
  *outFormat = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

HRESULT FilterGraphImpl::GetTimeFormat(GUID* outFormat) {
  if (outFormat == nullptr) return E_POINTER;
  std::lock_guard lock(mGraphLock);
  *outFormat = mTimeFormat;
  return S_OK;
}

HRESULT FilterGraphImpl::IsUsingTimeFormat(const GUID* inFormat) {
  if (inFormat == nullptr) return E_POINTER;
  std::lock_guard lock(mGraphLock);
  return *inFormat == mTimeFormat ? S_OK : S_FALSE;
}

HRESULT FilterGraphImpl::SetTimeFormat(const GUID* inFormat) {
  if (inFormat == nullptr) return E_POINTER;
  std::lock_guard lock(mGraphLock);
  const auto seekers = Seekers();
  if (seekers.empty()) return E_NOTIMPL;
  for (size_t i = 0; i < seekers.size(); ++i) {
    if (const HRESULT hr = seekers[i]->SetTimeFormat(inFormat); FAILED(hr)) {
      // All or none: the ones already switched go back.
      for (size_t j = 0; j < i; ++j) seekers[j]->SetTimeFormat(&mTimeFormat);
      return hr;
    }
  }
  mTimeFormat = *inFormat;
  return S_OK;
}

HRESULT FilterGraphImpl::GetDuration(LONGLONG* outDuration) {
  if (outDuration == nullptr) return E_POINTER;
  const auto seekers = Seekers();
  if (seekers.empty()) return E_NOTIMPL;
  HRESULT result = E_NOTIMPL;
  LONGLONG longest = 0;
  for (const auto& seeking : seekers) {
    LONGLONG duration = 0;
    if (SUCCEEDED(seeking->GetDuration(&duration))) {
      longest = std::max(longest, duration);
      result = S_OK;
    }
  }
  if (SUCCEEDED(result)) *outDuration = longest;
  return result;
}

HRESULT FilterGraphImpl::GetStopPosition(LONGLONG* outStop) {
  if (outStop == nullptr) return E_POINTER;
  const auto seekers = Seekers();
  HRESULT result = E_NOTIMPL;
  LONGLONG latest = 0;
  for (const auto& seeking : seekers) {
    LONGLONG stop = 0;
    if (SUCCEEDED(seeking->GetStopPosition(&stop))) {
      latest = std::max(latest, stop);
      result = S_OK;
    }
  }
  if (SUCCEEDED(result)) *outStop = latest;
  return result;
}

HRESULT FilterGraphImpl::GetCurrentPosition(LONGLONG* outCurrent) {
  if (outCurrent == nullptr) return E_POINTER;
  const auto seekers = Seekers();
  for (const auto& seeking : seekers)
    if (SUCCEEDED(seeking->GetCurrentPosition(outCurrent))) return S_OK;
  return E_NOTIMPL;
}

HRESULT FilterGraphImpl::ConvertTimeFormat(LONGLONG* outTarget, const GUID* inTargetFormat, LONGLONG inSource,
                                           const GUID* inSourceFormat) {
  const auto seekers = Seekers();
  if (seekers.empty()) return E_NOTIMPL;
  return seekers.front()->ConvertTimeFormat(outTarget, inTargetFormat, inSource, inSourceFormat);
}

template <typename Change>
HRESULT FilterGraphImpl::WithStreamRestart(Change inChange) {
  std::lock_guard lock(mGraphLock);
  const FILTER_STATE previous = mState;
  if (previous == State_Running) ChangeState(State_Paused);
  const HRESULT result = inChange();
  // New samples are stamped from 0 again: the stream time starts over.
  mStreamTimeAtPause = 0;
  if (previous != State_Stopped) ResetCompletion(true);
  if (previous == State_Running) ChangeState(State_Running);
  return result;
}

HRESULT FilterGraphImpl::SetPositions(LONGLONG* ioCurrent, DWORD inCurrentFlags, LONGLONG* ioStop, DWORD inStopFlags) {
  const auto seekers = Seekers();
  if (seekers.empty()) return E_NOTIMPL;
  return WithStreamRestart([&] {
    HRESULT result = S_OK;
    for (const auto& seeking : seekers) {
      const HRESULT hr = seeking->SetPositions(ioCurrent, inCurrentFlags, ioStop, inStopFlags);
      if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    return result;
  });
}

HRESULT FilterGraphImpl::GetPositions(LONGLONG* outCurrent, LONGLONG* outStop) {
  const auto seekers = Seekers();
  if (seekers.empty()) return E_NOTIMPL;
  return seekers.front()->GetPositions(outCurrent, outStop);
}

HRESULT FilterGraphImpl::GetAvailable(LONGLONG* outEarliest, LONGLONG* outLatest) {
  const auto seekers = Seekers();
  if (seekers.empty()) return E_NOTIMPL;
  return seekers.front()->GetAvailable(outEarliest, outLatest);
}

HRESULT FilterGraphImpl::SetRate(double inRate) {
  if (inRate == 0.0) return E_INVALIDARG;
  const auto seekers = Seekers();
  if (seekers.empty()) return E_NOTIMPL;
  return WithStreamRestart([&] {
    for (const auto& seeking : seekers)
      if (const HRESULT hr = seeking->SetRate(inRate); FAILED(hr)) return hr;
    mRate = inRate;
    return S_OK;
  });
}

HRESULT FilterGraphImpl::GetRate(double* outRate) {
  if (outRate == nullptr) return E_POINTER;
  std::lock_guard lock(mGraphLock);
  *outRate = mRate;
  return S_OK;
}

HRESULT FilterGraphImpl::GetPreroll(LONGLONG* outPreroll) {
  if (outPreroll == nullptr) return E_POINTER;
  const auto seekers = Seekers();
  *outPreroll = 0;
  if (!seekers.empty() && SUCCEEDED(seekers.front()->GetPreroll(outPreroll))) return S_OK;
  return S_OK;
}

HRESULT FilterGraphImpl::GetEventHandle(OAEVENT* outEvent) {
  if (outEvent == nullptr) return E_POINTER;
  *outEvent = reinterpret_cast<OAEVENT>(ks::ToHANDLE(mEventHandle));
  return S_OK;
}

void FilterGraphImpl::QueueEvent(long inCode, LONG_PTR inParam1, LONG_PTR inParam2) {
  // Called with mEventMutex held.
  if (mNotifyFlags & AM_MEDIAEVENT_NONOTIFY) return;
  mEvents.push_back({inCode, inParam1, inParam2});
  sync::SetEvent(mEventHandle);
  mEventChanged.notify_all();
}

HRESULT FilterGraphImpl::GetEvent(long* outCode, LONG_PTR* outParam1, LONG_PTR* outParam2, long inMilliseconds) {
  if (outCode == nullptr || outParam1 == nullptr || outParam2 == nullptr) return E_POINTER;
  std::unique_lock lock(mEventMutex);
  auto ready = [&] { return !mEvents.empty(); };
  if (inMilliseconds == kInfiniteWait) {
    // Without an event, a stop ends the wait too.
    const bool stoppedAtStart = mEventStopped;
    mEventChanged.wait(lock, [&] { return ready() || (!stoppedAtStart && mEventStopped); });
  } else if (inMilliseconds > 0) {
    mEventChanged.wait_for(lock, std::chrono::milliseconds(inMilliseconds), ready);
  }
  if (!ready()) {
    *outCode = 0;
    *outParam1 = *outParam2 = 0;
    return E_ABORT;
  }
  const Event event = mEvents.front();
  mEvents.pop_front();
  if (mEvents.empty()) sync::ResetEvent(mEventHandle);
  *outCode = event.mCode;
  *outParam1 = event.mParam1;
  *outParam2 = event.mParam2;
  return S_OK;
}

HRESULT FilterGraphImpl::WaitForCompletion(long inMilliseconds, long* outCode) {
  if (outCode == nullptr) return E_POINTER;
  *outCode = 0;
  std::unique_lock lock(mEventMutex);
  auto done = [&] { return mCompleted || mEventStopped; };
  if (inMilliseconds == kInfiniteWait) {
    mEventChanged.wait(lock, done);
  } else if (inMilliseconds > 0) {
    mEventChanged.wait_for(lock, std::chrono::milliseconds(inMilliseconds), done);
  }
  if (mCompleted) {
    *outCode = mCompletionCode;
    return S_OK;
  }
  // A stopped graph completes nothing: the wait is over.
  return mEventStopped ? VFW_E_WRONG_STATE : E_ABORT;
}

HRESULT FilterGraphImpl::CancelDefaultHandling(long inCode) {
  std::lock_guard lock(mEventMutex);
  mNoDefaultHandling.insert(inCode);
  return S_OK;
}

HRESULT FilterGraphImpl::RestoreDefaultHandling(long inCode) {
  std::lock_guard lock(mEventMutex);
  mNoDefaultHandling.erase(inCode);
  return S_OK;
}

HRESULT FilterGraphImpl::FreeEventParams(long, LONG_PTR, LONG_PTR) { return S_OK; }

HRESULT FilterGraphImpl::SetNotifyWindow(LONG_PTR, long, LONG_PTR) { return S_OK; }

HRESULT FilterGraphImpl::SetNotifyFlags(long inFlags) {
  if (inFlags != 0 && inFlags != AM_MEDIAEVENT_NONOTIFY) return E_INVALIDARG;
  std::lock_guard lock(mEventMutex);
  mNotifyFlags = inFlags;
  if (inFlags & AM_MEDIAEVENT_NONOTIFY) {
    mEvents.clear();
    sync::ResetEvent(mEventHandle);
  }
  return S_OK;
}

HRESULT FilterGraphImpl::GetNotifyFlags(long* outFlags) {
  if (outFlags == nullptr) return E_POINTER;
  std::lock_guard lock(mEventMutex);
  *outFlags = mNotifyFlags;
  return S_OK;
}

HRESULT FilterGraphImpl::Notify(long inCode, LONG_PTR inParam1, LONG_PTR inParam2) {
  std::lock_guard lock(mEventMutex);
  const bool defaultHandling = mNoDefaultHandling.count(inCode) == 0;
  if (inCode == EC_COMPLETE && defaultHandling) {
    // Passed on once, when the last running renderer has ended.
    if (mEventStopped || mCompleted) return S_OK;
    mCompletedRenderers.insert(inParam2);
    if (mCompletedRenderers.size() < mRendererCount) return S_OK;
    mCompleted = true;
    mCompletionCode = EC_COMPLETE;
    QueueEvent(EC_COMPLETE, S_OK, 0);
    return S_OK;
  }
  if ((inCode == EC_ERRORABORT || inCode == EC_USERABORT) && !mCompleted) {
    mCompleted = true;
    mCompletionCode = inCode;
    mEventChanged.notify_all();
  }
  QueueEvent(inCode, inParam1, inParam2);
  return S_OK;
}

HRESULT FilterGraphImpl::SetSite(IUnknown* inSite) {
  std::lock_guard lock(mGraphLock);
  mSite = ComPtr<IUnknown>(inSite);
  return S_OK;
}

HRESULT FilterGraphImpl::GetSite(REFIID inIid, void** outSite) {
  if (outSite == nullptr) return E_POINTER;
  *outSite = nullptr;
  std::lock_guard lock(mGraphLock);
  if (!mSite) return E_FAIL;
  return mSite->QueryInterface(inIid, outSite);
}

HRESULT FilterGraphImpl::GetClassID(CLSID* outClassId) {
  if (outClassId == nullptr) return E_POINTER;
  *outClassId = CLSID_FilterGraph;
  return S_OK;
}

HRESULT FilterGraphImpl::Run(REFERENCE_TIME) { return Run(); }

HRESULT FilterGraphImpl::GetState(DWORD inMilliseconds, FILTER_STATE* outState) {
  if (outState == nullptr) return E_POINTER;
  OAFilterState state = 0;
  const HRESULT hr = GetState(static_cast<long>(std::min<DWORD>(inMilliseconds, 0x7FFFFFFF)), &state);
  *outState = static_cast<FILTER_STATE>(state);
  return hr;
}

HRESULT FilterGraphImpl::SetSyncSource(IReferenceClock* inClock) {
  std::lock_guard lock(mGraphLock);
  if (mState != State_Stopped) return VFW_E_NOT_STOPPED;
  mClock = ComPtr<IReferenceClock>(inClock);
  mClockSet = true;
  for (const Entry& entry : mFilters) entry.mFilter->SetSyncSource(inClock);
  return S_OK;
}

HRESULT FilterGraphImpl::GetSyncSource(IReferenceClock** outClock) {
  if (outClock == nullptr) return E_POINTER;
  std::lock_guard lock(mGraphLock);
  return mClock.CopyTo(outClock);
}

void RegisterFilterGraph() {
  com::RegisterClass(CLSID_FilterGraph, [](REFIID inIid, void** outObject) {
    auto graph = ComPtr<FilterGraphImpl>::Adopt(new FilterGraphImpl);
    return graph->QueryInterface(inIid, outObject);
  });
  com::RegisterClass(CLSID_SystemClock, [](REFIID inIid, void** outObject) {
    auto clock = ComPtr<SystemClockImpl>::Adopt(new SystemClockImpl);
    return clock->QueryInterface(inIid, outObject);
  });
}

}  // namespace platform::dshow
