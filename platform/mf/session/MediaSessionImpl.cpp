#include "platform/mf/session/MediaSessionImpl.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/mf/MfApi.h"
#include "platform/mf/MfInject.h"
#include "platform/mf/session/AudioRendererImpl.h"
#include "platform/mf/session/MediaSourceImpl.h"
#include "platform/mf/session/MfGstErrors.h"
#include "platform/mf/session/MfSessionCodes.h"
#include "platform/mf/session/MfSessionGuids.h"
#include "platform/mf/session/PresentationDescriptorImpl.h"
#include "platform/mf/session/StreamMediaTypes.h"
#include "platform/mf/session/TopologyNodeImpl.h"
#include "platform/mf/session/TransformImpl.h"
#include "platform/mf/session/TransformNames.h"
#include "platform/mf/session/WorkItem.h"

namespace platform::mf {

namespace {

// How long the session waits for the pipeline: prerolling a topology (a network source may take
// a while to deliver) and settling after a seek.
constexpr int kPrerollMilliseconds = 30000;
constexpr int kSeekMilliseconds = 10000;

// The session whose operation runs on this thread.
thread_local const MediaSessionImpl* tRunningSession = nullptr;

constexpr PROPERTYKEY kBufferProgressKey{MFNETSOURCE_STATISTICS, MFNETSOURCE_BUFFERPROGRESS_ID};

// The session's events by the names failure injection arms them with.
struct EventName {
  MediaEventType mType;
  const char* mName;
};
constexpr std::array kEventNames = {
    EventName{MEError, "MEError"},
    EventName{MESessionTopologySet, "MESessionTopologySet"},
    EventName{MESessionStarted, "MESessionStarted"},
    EventName{MESessionPaused, "MESessionPaused"},
    EventName{MESessionStopped, "MESessionStopped"},
    EventName{MESessionClosed, "MESessionClosed"},
    EventName{MESessionEnded, "MESessionEnded"},
    EventName{MESessionRateChanged, "MESessionRateChanged"},
    EventName{MESessionScrubSampleComplete, "MESessionScrubSampleComplete"},
    EventName{MESessionTopologyStatus, "MESessionTopologyStatus"},
    EventName{MEBufferingStarted, "MEBufferingStarted"},
    EventName{MEBufferingStopped, "MEBufferingStopped"},
    EventName{MEAudioSessionDeviceRemoved, "MEAudioSessionDeviceRemoved"},
};

const char* NameOfEvent(MediaEventType inType) {
  for (const EventName& entry : kEventNames) {
    if (entry.mType == inType) return entry.mName;
  }
  return nullptr;
}

// The nodes of a topology: straight from ours, through the interface from any other.
std::vector<ComPtr<IMFTopologyNode>> NodesOf(IMFTopology* inTopology) {
  if (auto* ours = dynamic_cast<TopologyImpl*>(inTopology)) return ours->Nodes();
  std::vector<ComPtr<IMFTopologyNode>> nodes;
  WORD count = 0;
  if (FAILED(inTopology->GetNodeCount(&count))) return nodes;
  for (WORD i = 0; i < count; ++i) {
    ComPtr<IMFTopologyNode> node;
    if (SUCCEEDED(inTopology->GetNode(i, node.ReleaseAndGetAddressOf())) && node) nodes.push_back(node);
  }
  return nodes;
}

template <typename Interface>
ComPtr<Interface> UnknownAttribute(IMFAttributes* inAttributes, REFGUID inKey) {
  ComPtr<Interface> object;
  inAttributes->GetUnknown(inKey, IidOf<Interface>, object.ReleaseAndGetVoidAddress());
  return object;
}

MF_TOPOLOGY_TYPE TypeOf(IMFTopologyNode* inNode) {
  MF_TOPOLOGY_TYPE type = MF_TOPOLOGY_OUTPUT_NODE;
  return SUCCEEDED(inNode->GetNodeType(&type)) ? type : static_cast<MF_TOPOLOGY_TYPE>(-1);
}

// The timer the session sets for the end of the last frame.
class EndTimerCallback : public ComObject<IMFAsyncCallback> {
public:
  explicit EndTimerCallback(std::function<void()> inFired) : mFired(std::move(inFired)) {}
  HRESULT GetParameters(DWORD*, DWORD*) override { return E_NOTIMPL; }
  HRESULT Invoke(IMFAsyncResult* inResult) override {
    if (SUCCEEDED(inResult->GetStatus())) mFired();
    return S_OK;
  }

private:
  const std::function<void()> mFired;
};

}  // namespace

// What outside threads reach the session through: cleared (under its lock) before the session
// goes, so a late bus message, feed note or timer finds nobody.
struct MediaSessionImpl::Link {
  std::mutex mMutex;
  MediaSessionImpl* mSession = nullptr;
  DWORD mQueue = 0;
};

HRESULT MediaSessionImpl::Create(IMFMediaSession** outSession) {
  auto session = ComPtr<MediaSessionImpl>::Adopt(new MediaSessionImpl);
  const HRESULT result = session->Initialise();
  if (FAILED(result)) return result;
  *outSession = session.Detach();
  return S_OK;
}

HRESULT MediaSessionImpl::Initialise() {
  HRESULT result = MFCreateEventQueue(mEvents.ReleaseAndGetAddressOf());
  if (FAILED(result)) return result;
  if (FAILED(result = MFCreatePresentationClock(mClock.ReleaseAndGetAddressOf()))) return result;
  mTimeSource = ComPtr<PipelineTimeSourceImpl>::Adopt(new PipelineTimeSourceImpl);
  if (FAILED(result = mClock->SetTimeSource(mTimeSource.Get()))) return result;
  if (FAILED(result = MFAllocateWorkQueue(&mQueue))) return result;
  mQueueAllocated = true;
  mLink = std::make_shared<Link>();
  mLink->mSession = this;
  mLink->mQueue = mQueue;
  return S_OK;
}

MediaSessionImpl::~MediaSessionImpl() {
  // Nothing outside reaches the session from here on; an operation of its own cannot be running
  // (each holds the session).
  if (mLink) {
    std::lock_guard lock(mLink->mMutex);
    mLink->mSession = nullptr;
  }
  if (!mTornDown) Teardown();
  if (mEvents) mEvents->Shutdown();
  ComPtr<IMFShutdown> clock;
  if (mClock && SUCCEEDED(mClock.As(clock))) clock->Shutdown();
  if (mQueueAllocated) MFUnlockWorkQueue(mQueue);
}

HRESULT MediaSessionImpl::Post(std::function<void(MediaSessionImpl&)> inOperation) {
  ComPtr<MediaSessionImpl> self(this);
  auto item = ComPtr<WorkItem>::Adopt(new WorkItem([self, operation = std::move(inOperation)](IMFAsyncResult*) {
    tRunningSession = self.Get();
    operation(*self);
    tRunningSession = nullptr;
  }));
  return MFPutWorkItem(mQueue, item.Get(), nullptr);
}

void MediaSessionImpl::PostLinked(const std::shared_ptr<Link>& inLink,
                                  std::function<void(MediaSessionImpl&)> inOperation) {
  auto item = ComPtr<WorkItem>::Adopt(new WorkItem([inLink, operation = std::move(inOperation)](IMFAsyncResult*) {
    std::lock_guard lock(inLink->mMutex);
    if (inLink->mSession == nullptr) return;
    {
      std::lock_guard state(inLink->mSession->mMutex);
      if (inLink->mSession->mShutdown) return;
    }
    tRunningSession = inLink->mSession;
    operation(*inLink->mSession);
    tRunningSession = nullptr;
  }));
  MFPutWorkItem(inLink->mQueue, item.Get(), nullptr);
}

void MediaSessionImpl::QueueSessionEvent(MediaEventType inType, HRESULT inStatus, std::optional<UINT32> inTopologyStatus) {
  HRESULT status = inStatus;
  if (const char* name = NameOfEvent(inType)) {
    if (auto injected = TakeInjectedFailure(name)) status = *injected;
  }
  ComPtr<IMFMediaEvent> event;
  if (FAILED(MFCreateMediaEvent(inType, GUID_NULL, status, nullptr, event.ReleaseAndGetAddressOf())) || !event) return;
  if (inTopologyStatus) event->SetUINT32(MF_EVENT_TOPOLOGY_STATUS, *inTopologyStatus);
  mEvents->QueueEvent(event.Get());
}

// ---- The event generator ----

HRESULT MediaSessionImpl::GetEvent(DWORD inFlags, IMFMediaEvent** outEvent) {
  if (outEvent == nullptr) return E_POINTER;
  *outEvent = nullptr;
  VEK_MF_INJECTION_POINT("IMFMediaSession::GetEvent");
  return mEvents->GetEvent(inFlags, outEvent);
}

HRESULT MediaSessionImpl::BeginGetEvent(IMFAsyncCallback* inCallback, IUnknown* inState) {
  if (inCallback == nullptr) return E_POINTER;
  VEK_MF_INJECTION_POINT("IMFMediaSession::BeginGetEvent");
  return mEvents->BeginGetEvent(inCallback, inState);
}

HRESULT MediaSessionImpl::EndGetEvent(IMFAsyncResult* inResult, IMFMediaEvent** outEvent) {
  if (outEvent == nullptr) return E_POINTER;
  *outEvent = nullptr;
  VEK_MF_INJECTION_POINT("IMFMediaSession::EndGetEvent");
  return mEvents->EndGetEvent(inResult, outEvent);
}

HRESULT MediaSessionImpl::QueueEvent(MediaEventType inType, REFGUID inExtendedType, HRESULT inStatus,
                                     const PROPVARIANT* inValue) {
  VEK_MF_INJECTION_POINT("IMFMediaSession::QueueEvent");
  return mEvents->QueueEventParamVar(inType, inExtendedType, inStatus, inValue);
}

// ---- The calls ----

HRESULT MediaSessionImpl::SetTopology(DWORD, IMFTopology* inTopology) {
  if (inTopology == nullptr) return E_POINTER;
  VEK_MF_INJECTION_POINT("IMFMediaSession::SetTopology");
  {
    std::lock_guard lock(mMutex);
    if (mShutdown) return MF_E_SHUTDOWN;
    if (mClosing || mTopologyGiven) return MF_E_INVALIDREQUEST;
    mTopologyGiven = true;
    mCommitted = State::Stopped;
  }
  ComPtr<IMFTopology> topology(inTopology);
  return Post([topology](MediaSessionImpl& inSession) { inSession.DoSetTopology(topology); });
}

HRESULT MediaSessionImpl::Start(const GUID* inTimeFormat, const PROPVARIANT* inStartPosition) {
  if (inStartPosition == nullptr) return E_POINTER;
  VEK_MF_INJECTION_POINT("IMFMediaSession::Start");
  if (inTimeFormat != nullptr && *inTimeFormat != GUID_NULL) return MF_E_UNSUPPORTED_TIME_FORMAT;
  std::optional<MFTIME> position;
  if (inStartPosition->vt == VT_I8) {
    if (inStartPosition->hVal < 0) return E_INVALIDARG;
    position = inStartPosition->hVal;
  } else if (inStartPosition->vt != VT_EMPTY) {
    return E_INVALIDARG;
  }
  {
    std::lock_guard lock(mMutex);
    if (mShutdown) return MF_E_SHUTDOWN;
    if (mClosing || !mTopologyGiven) return MF_E_INVALIDREQUEST;
    mCommitted = State::Started;
  }
  return Post([position](MediaSessionImpl& inSession) { inSession.DoStart(position); });
}

HRESULT MediaSessionImpl::Pause() {
  VEK_MF_INJECTION_POINT("IMFMediaSession::Pause");
  {
    std::lock_guard lock(mMutex);
    if (mShutdown) return MF_E_SHUTDOWN;
    if (mClosing || mCommitted != State::Started) return MF_E_INVALIDREQUEST;
    mCommitted = State::Paused;
  }
  return Post([](MediaSessionImpl& inSession) { inSession.DoPause(); });
}

HRESULT MediaSessionImpl::Stop() {
  VEK_MF_INJECTION_POINT("IMFMediaSession::Stop");
  {
    std::lock_guard lock(mMutex);
    if (mShutdown) return MF_E_SHUTDOWN;
    if (mClosing || !mTopologyGiven) return MF_E_INVALIDREQUEST;
    mCommitted = State::Stopped;
  }
  return Post([](MediaSessionImpl& inSession) { inSession.DoStop(); });
}

HRESULT MediaSessionImpl::Close() {
  VEK_MF_INJECTION_POINT("IMFMediaSession::Close");
  {
    std::lock_guard lock(mMutex);
    if (mShutdown) return MF_E_SHUTDOWN;
    if (mClosing) return MF_E_INVALIDREQUEST;
    mClosing = true;
    mCommitted = State::Closed;
  }
  return Post([](MediaSessionImpl& inSession) { inSession.DoClose(); });
}

HRESULT MediaSessionImpl::Shutdown() {
  VEK_MF_INJECTION_POINT("IMFMediaSession::Shutdown");
  {
    std::lock_guard lock(mMutex);
    if (mShutdown) return MF_E_SHUTDOWN;
    mShutdown = true;
  }
  // The teardown runs after the operations already queued, on the queue (at once when asked from
  // one of them).
  std::mutex doneMutex;
  std::condition_variable doneChanged;
  bool done = false;
  const HRESULT posted = tRunningSession == this ? E_ABORT : Post([&](MediaSessionImpl& inSession) {
    inSession.Teardown();
    std::lock_guard lock(doneMutex);
    done = true;
    doneChanged.notify_all();
  });
  if (SUCCEEDED(posted)) {
    std::unique_lock lock(doneMutex);
    doneChanged.wait(lock, [&] { return done; });
  } else {
    Teardown();
  }
  mEvents->Shutdown();
  ComPtr<IMFShutdown> clock;
  if (SUCCEEDED(mClock.As(clock))) clock->Shutdown();
  return S_OK;
}

HRESULT MediaSessionImpl::GetClock(IMFClock** outClock) {
  if (outClock == nullptr) return E_POINTER;
  *outClock = nullptr;
  VEK_MF_INJECTION_POINT("IMFMediaSession::GetClock");
  {
    std::lock_guard lock(mMutex);
    if (mShutdown) return MF_E_SHUTDOWN;
  }
  return mClock->QueryInterface(IidOf<IMFClock>, reinterpret_cast<void**>(outClock));
}

HRESULT MediaSessionImpl::GetFullTopology(DWORD inFlags, TOPOID inTopologyId, IMFTopology** outTopology) {
  if (outTopology == nullptr) return E_POINTER;
  *outTopology = nullptr;
  VEK_MF_INJECTION_POINT("IMFMediaSession::GetFullTopology");
  std::lock_guard lock(mMutex);
  if (mShutdown) return MF_E_SHUTDOWN;
  if (!mFullTopology) return MF_E_INVALIDREQUEST;
  TOPOID id = 0;
  mFullTopology->GetTopologyID(&id);
  if ((inFlags & MFSESSION_GETFULLTOPOLOGY_CURRENT) == 0 && inTopologyId != id) return MF_E_NOT_FOUND;
  *outTopology = mFullTopology.Get();
  (*outTopology)->AddRef();
  return S_OK;
}

HRESULT MediaSessionImpl::GetService(REFGUID inService, REFIID inIid, void** outObject) {
  if (outObject == nullptr) return E_POINTER;
  *outObject = nullptr;
  VEK_MF_INJECTION_POINT("IMFGetService::GetService");
  {
    std::lock_guard lock(mMutex);
    if (mShutdown) return MF_E_SHUTDOWN;
    if (inService == MFNETSOURCE_STATISTICS_SERVICE && !mNetwork) return MF_E_UNSUPPORTED_SERVICE;
  }
  if (inService == MF_RATE_CONTROL_SERVICE || inService == MR_POLICY_VOLUME_SERVICE ||
      inService == MFNETSOURCE_STATISTICS_SERVICE) {
    const IID& wanted = inService == MF_RATE_CONTROL_SERVICE    ? IidOf<IMFRateControl>
                        : inService == MR_POLICY_VOLUME_SERVICE ? IidOf<IMFSimpleAudioVolume>
                                                                : IidOf<IPropertyStore>;
    if (inIid != wanted && inIid != IID_IUnknown) return E_NOINTERFACE;
    return QueryInterface(wanted, outObject);
  }
  return MF_E_UNSUPPORTED_SERVICE;
}

HRESULT MediaSessionImpl::SetRate(BOOL inThin, float inRate) {
  VEK_MF_INJECTION_POINT("IMFRateControl::SetRate");
  if (inThin) return MF_E_THINNING_UNSUPPORTED;
  if (!std::isfinite(inRate)) return E_INVALIDARG;
  if (inRate < 0) return MF_E_REVERSE_UNSUPPORTED;
  {
    std::lock_guard lock(mMutex);
    if (mShutdown) return MF_E_SHUTDOWN;
    if (mClosing) return MF_E_INVALIDREQUEST;
    mRate = inRate;
  }
  return Post([inRate](MediaSessionImpl& inSession) { inSession.DoSetRate(inRate); });
}

HRESULT MediaSessionImpl::GetRate(BOOL* outThin, float* outRate) {
  if (outRate == nullptr) return E_POINTER;
  if (outThin != nullptr) *outThin = FALSE;
  *outRate = 0;
  VEK_MF_INJECTION_POINT("IMFRateControl::GetRate");
  std::lock_guard lock(mMutex);
  if (mShutdown) return MF_E_SHUTDOWN;
  *outRate = mRate;
  return S_OK;
}

HRESULT MediaSessionImpl::SetMasterVolume(float inLevel) {
  VEK_MF_INJECTION_POINT("IMFSimpleAudioVolume::SetMasterVolume");
  if (!(inLevel >= 0.0f && inLevel <= 1.0f)) return E_INVALIDARG;
  {
    std::lock_guard lock(mMutex);
    if (mShutdown) return MF_E_SHUTDOWN;
    mVolume = inLevel;
  }
  ApplyVolume();
  return S_OK;
}

HRESULT MediaSessionImpl::GetMasterVolume(float* outLevel) {
  if (outLevel == nullptr) return E_POINTER;
  *outLevel = 0;
  VEK_MF_INJECTION_POINT("IMFSimpleAudioVolume::GetMasterVolume");
  std::lock_guard lock(mMutex);
  if (mShutdown) return MF_E_SHUTDOWN;
  *outLevel = mVolume;
  return S_OK;
}

HRESULT MediaSessionImpl::SetMute(BOOL inMute) {
  VEK_MF_INJECTION_POINT("IMFSimpleAudioVolume::SetMute");
  {
    std::lock_guard lock(mMutex);
    if (mShutdown) return MF_E_SHUTDOWN;
    mMute = inMute != FALSE;
  }
  ApplyVolume();
  return S_OK;
}

HRESULT MediaSessionImpl::GetMute(BOOL* outMute) {
  if (outMute == nullptr) return E_POINTER;
  *outMute = FALSE;
  VEK_MF_INJECTION_POINT("IMFSimpleAudioVolume::GetMute");
  std::lock_guard lock(mMutex);
  if (mShutdown) return MF_E_SHUTDOWN;
  *outMute = mMute ? TRUE : FALSE;
  return S_OK;
}

void MediaSessionImpl::ApplyVolume() {
  std::lock_guard lock(mMutex);
  for (const auto& volume : mVolumes)
    g_object_set(volume.get(), "volume", static_cast<gdouble>(mVolume), "mute", mMute ? TRUE : FALSE, nullptr);
}

HRESULT MediaSessionImpl::GetCount(DWORD* outCount) {
  if (outCount == nullptr) return E_POINTER;
  *outCount = 1;
  return S_OK;
}

HRESULT MediaSessionImpl::GetAt(DWORD inIndex, PROPERTYKEY* outKey) {
  if (outKey == nullptr) return E_POINTER;
  if (inIndex != 0) return E_INVALIDARG;
  *outKey = kBufferProgressKey;
  return S_OK;
}

HRESULT MediaSessionImpl::GetValue(REFPROPERTYKEY inKey, PROPVARIANT* outValue) {
  if (outValue == nullptr) return E_POINTER;
  PropVariantInit(outValue);
  VEK_MF_INJECTION_POINT("IPropertyStore::GetValue");
  std::shared_ptr<SourcePipeline> source;
  {
    std::lock_guard lock(mMutex);
    if (mShutdown) return MF_E_SHUTDOWN;
    source = mStatisticsSource;
  }
  if (!(inKey == kBufferProgressKey) || !source) return S_OK;
  outValue->vt = VT_I4;
  outValue->lVal = source->BufferingPercent();
  return S_OK;
}

HRESULT MediaSessionImpl::SetValue(REFPROPERTYKEY, const PROPVARIANT*) { return E_ACCESSDENIED; }

HRESULT MediaSessionImpl::Commit() { return S_OK; }

// ---- The operations, on the serial queue ----

void MediaSessionImpl::DoSetTopology(const ComPtr<IMFTopology>& inTopology) {
  if (mState != State::Empty) {
    QueueSessionEvent(MESessionTopologySet, MF_E_INVALIDREQUEST);
    return;
  }
  const HRESULT result = LoadTopology(inTopology);
  if (FAILED(result)) {
    Teardown();
    QueueSessionEvent(MESessionTopologySet, result);
    return;
  }
  mState = State::Stopped;
  mAtOrigin = true;
  mGstRate = 1.0;
  QueueSessionEvent(MESessionTopologySet, S_OK);
  QueueSessionEvent(MESessionTopologyStatus, S_OK, MF_TOPOSTATUS_READY);
  if (mPipeline->BufferingPercent() < 100 && !mBuffering) {
    mBuffering = true;
    QueueSessionEvent(MEBufferingStarted, S_OK);
  }
}

HRESULT MediaSessionImpl::LoadTopology(const ComPtr<IMFTopology>& inTopology) {
  // What each played stream becomes: its source node, its descriptor, and the object at its end.
  struct Plan {
    ComPtr<IMFTopologyNode> mNode;
    ComPtr<StreamDescriptorImpl> mStream;
    PlaybackBranch::Kind mKind = PlaybackBranch::Kind::Discard;
    ComPtr<IMFStreamSink> mSink;
    ComPtr<IMFActivate> mActivate;
  };
  const std::vector<ComPtr<IMFTopologyNode>> nodes = NodesOf(inTopology.Get());
  std::vector<Plan> plans;
  ComPtr<MediaSourceImpl> source;
  for (const auto& node : nodes) {
    if (TypeOf(node.Get()) != MF_TOPOLOGY_SOURCESTREAM_NODE) continue;
    auto nodeSource = UnknownAttribute<IMFMediaSource>(node.Get(), MF_TOPONODE_SOURCE);
    auto* ourSource = dynamic_cast<MediaSourceImpl*>(nodeSource.Get());
    if (ourSource == nullptr) return MF_E_TOPO_MISSING_SOURCE;
    auto descriptor = UnknownAttribute<IMFPresentationDescriptor>(node.Get(), MF_TOPONODE_PRESENTATION_DESCRIPTOR);
    auto* ourDescriptor = dynamic_cast<PresentationDescriptorImpl*>(descriptor.Get());
    if (ourDescriptor == nullptr) return MF_E_TOPO_MISSING_PRESENTATION_DESCRIPTOR;
    auto stream = UnknownAttribute<IMFStreamDescriptor>(node.Get(), MF_TOPONODE_STREAM_DESCRIPTOR);
    auto* ourStream = dynamic_cast<StreamDescriptorImpl*>(stream.Get());
    if (ourStream == nullptr) return MF_E_TOPO_MISSING_STREAM_DESCRIPTOR;
    if (!ourDescriptor->IsSelected(ourStream)) return MF_E_TOPO_STREAM_DESCRIPTOR_NOT_SELECTED;
    if (!source) {
      source = ComPtr<MediaSourceImpl>(ourSource);
    } else if (source.Get() != ourSource) {
      return MF_E_TOPO_UNSUPPORTED;  // one source per session
    }
    Plan plan;
    plan.mNode = node;
    plan.mStream = ComPtr<StreamDescriptorImpl>(ourStream);
    ComPtr<IMFTopologyNode> output;
    DWORD input = 0;
    // A stream whose source node feeds nothing is not played.
    if (FAILED(node->GetOutput(0, output.ReleaseAndGetAddressOf(), &input)) || !output) continue;
    if (TypeOf(output.Get()) != MF_TOPOLOGY_OUTPUT_NODE) return MF_E_TOPO_UNSUPPORTED;
    ComPtr<IUnknown> object;
    output->GetObject(object.ReleaseAndGetAddressOf());
    if (!object) {
      plan.mKind = PlaybackBranch::Kind::Discard;
    } else if (SUCCEEDED(object.As(plan.mSink))) {
      if (ourStream->MajorType() != MFMediaType_Video) return MF_E_TOPO_UNSUPPORTED;
      plan.mKind = PlaybackBranch::Kind::Video;
    } else if (SUCCEEDED(object.As(plan.mActivate))) {
      if (ourStream->MajorType() != MFMediaType_Audio) return MF_E_TOPO_UNSUPPORTED;
      plan.mKind = PlaybackBranch::Kind::Audio;
    } else {
      return MF_E_TOPO_UNSUPPORTED;
    }
    plans.push_back(std::move(plan));
  }
  if (!source) return MF_E_TOPO_MISSING_SOURCE;
  std::shared_ptr<SourcePipeline> pipeline = source->Pipeline();
  if (!pipeline || pipeline->IsShutdown()) return MF_E_SHUTDOWN;
  if (plans.empty()) return MF_E_TOPO_UNSUPPORTED;
  for (const Plan& plan : plans) {
    if (plan.mStream->Source() != pipeline.get()) return MF_E_TOPO_UNSUPPORTED;
    const SourcePipeline::Stream& stream = pipeline->StreamAt(plan.mStream->Index());
    if (plan.mKind != PlaybackBranch::Kind::Discard && !PlaybackBranch::CanDecode(stream.mCaps.get()))
      return MF_E_TOPO_CODEC_NOT_FOUND;
  }
  mPipeline = pipeline;
  {
    std::lock_guard lock(mMutex);
    mNetwork = pipeline->IsNetwork();
    if (mNetwork) mStatisticsSource = pipeline;
  }

  // The branches, and the objects at their ends.
  std::vector<std::pair<IMFTopologyNode*, PlaybackBranch*>> played;
  std::shared_ptr<Link> link = mLink;
  for (const Plan& plan : plans) {
    std::unique_ptr<PlaybackBranch> branch;
    const size_t index = mBranches.size();
    switch (plan.mKind) {
      case PlaybackBranch::Kind::Video: {
        ComPtr<IMFMediaSink> mediaSink;
        if (SUCCEEDED(plan.mSink->GetMediaSink(mediaSink.ReleaseAndGetAddressOf())) && mediaSink &&
            std::none_of(mMediaSinks.begin(), mMediaSinks.end(), [&](const auto& inKnown) { return inKnown == mediaSink; })) {
          const HRESULT result = mediaSink->SetPresentationClock(mClock.Get());
          if (FAILED(result)) return result;
          mMediaSinks.push_back(mediaSink);
        }
        branch = PlaybackBranch::MakeVideo(pipeline, plan.mStream->Index(), plan.mSink,
                                           [link, index](StreamFeed::Note inNote, uint64_t inGeneration) {
                                             PostLinked(link, [index, inNote, inGeneration](MediaSessionImpl& inSession) {
                                               inSession.OnFeedNote(index, inNote, inGeneration);
                                             });
                                           });
        break;
      }
      case PlaybackBranch::Kind::Audio: {
        ComPtr<IMFMediaSink> renderer;
        HRESULT result = plan.mActivate->ActivateObject(IidOf<IMFMediaSink>, renderer.ReleaseAndGetVoidAddress());
        if (FAILED(result)) return result;
        mActivates.push_back(plan.mActivate);
        auto* ourRenderer = dynamic_cast<AudioRendererImpl*>(renderer.Get());
        if (ourRenderer == nullptr) return MF_E_TOPO_UNSUPPORTED;
        gst::ElementPtr device = ourRenderer->TakeOutput();
        if (!device) return MF_E_NO_AUDIO_PLAYBACK_DEVICE;
        renderer->SetPresentationClock(mClock.Get());
        branch = PlaybackBranch::MakeAudio(pipeline, plan.mStream->Index(), std::move(device));
        break;
      }
      case PlaybackBranch::Kind::Discard:
        branch = PlaybackBranch::MakeDiscard(pipeline, plan.mStream->Index());
        break;
    }
    HRESULT result = branch->Build();
    if (FAILED(result)) return result;
    if (branch->Feed() && FAILED(result = branch->Feed()->Attach())) return result;
    if (branch->Volume() != nullptr) {
      std::lock_guard lock(mMutex);
      mVolumes.emplace_back(GST_ELEMENT(gst_object_ref(branch->Volume())));
    }
    played.emplace_back(plan.mNode.Get(), branch.get());
    mBranches.push_back(std::move(branch));
  }
  ApplyVolume();

  pipeline->SetBusHandler([link, pipeline = pipeline.get()](const gst::BusEvent& inEvent) {
    const int number = pipeline->ErrorCount();
    PostLinked(link, [inEvent, number](MediaSessionImpl& inSession) { inSession.OnBusEvent(inEvent, number); });
  });
  mTimeSource->SetRunningTime([pipeline = pipeline.get()] { return pipeline->RunningTime(); });
  mTimeSource->SetMapping(0, pipeline->RunningTime(), 1.0);

  // Every stream flows now: played ones into their branches, the others unlinked.
  for (size_t i = 0; i < pipeline->StreamCount(); ++i) pipeline->Release(i);
  const HRESULT prerolled = pipeline->ChangeState(GST_STATE_PAUSED, kPrerollMilliseconds);
  mErrorsSeen = pipeline->ErrorCount();
  for (const auto& branch : mBranches) {
    if (FAILED(branch->Result())) return branch->Result();
  }
  if (FAILED(prerolled)) return prerolled;
  for (const auto& branch : mBranches) {
    if (!branch->IsConnected()) return MF_E_TOPO_CODEC_NOT_FOUND;
  }
  return BuildFullTopology(nodes, played);
}

HRESULT MediaSessionImpl::BuildFullTopology(const std::vector<ComPtr<IMFTopologyNode>>& inNodes,
                                            const std::vector<std::pair<IMFTopologyNode*, PlaybackBranch*>>& inPlayed) {
  auto full = ComPtr<TopologyImpl>::Adopt(new TopologyImpl);
  // Copies of the given nodes (same ids, objects and attributes), so the caller's topology keeps
  // its own connections.
  std::vector<std::pair<IMFTopologyNode*, ComPtr<TopologyNodeImpl>>> copies;
  const auto copyOf = [&](IMFTopologyNode* inNode) -> TopologyNodeImpl* {
    for (auto& [original, copy] : copies) {
      if (original == inNode) return copy.Get();
    }
    return nullptr;
  };
  for (const auto& node : inNodes) {
    TOPOID id = 0;
    node->GetTopoNodeID(&id);
    auto copy = ComPtr<TopologyNodeImpl>::Adopt(new TopologyNodeImpl(TypeOf(node.Get()), id));
    node->CopyAllItems(copy.Get());
    ComPtr<IUnknown> object;
    if (SUCCEEDED(node->GetObject(object.ReleaseAndGetAddressOf()))) copy->SetObject(object.Get());
    full->AddNode(copy.Get());
    copies.emplace_back(node.Get(), std::move(copy));
  }
  for (const auto& node : inNodes) {
    DWORD outputs = 0;
    node->GetOutputCount(&outputs);
    for (DWORD output = 0; output < outputs; ++output) {
      ComPtr<IMFTopologyNode> downstream;
      DWORD input = 0;
      if (FAILED(node->GetOutput(output, downstream.ReleaseAndGetAddressOf(), &input))) continue;
      TopologyNodeImpl* from = copyOf(node.Get());
      TopologyNodeImpl* to = copyOf(downstream.Get());
      if (from == nullptr || to == nullptr) continue;
      PlaybackBranch* branch = nullptr;
      for (const auto& [source, played] : inPlayed) {
        if (source == node.Get() && output == 0) branch = played;
      }
      if (branch == nullptr) {
        from->ConnectOutput(output, to, input);
        continue;
      }
      // The decoders and converters of the stream between its source and its output.
      TopologyNodeImpl* previous = from;
      DWORD previousOutput = output;
      for (const PlaybackBranch::Transform& transform : branch->Transforms()) {
        ComPtr<IMFMediaType> inputType;
        ComPtr<IMFMediaType> outputType;
        if (transform.mInput) MediaTypeOfStream(transform.mInput.get(), 0, inputType.ReleaseAndGetAddressOf());
        if (transform.mOutput) MediaTypeOfStream(transform.mOutput.get(), 0, outputType.ReleaseAndGetAddressOf());
        const GUID classId = ClassIdOfFactory(transform.mFactory);
        RegisterTransformName(classId, transform.mLongName);
        auto node = ComPtr<TopologyNodeImpl>::Adopt(new TopologyNodeImpl(MF_TOPOLOGY_TRANSFORM_NODE));
        auto object = ComPtr<TransformImpl>::Adopt(new TransformImpl(std::move(inputType), std::move(outputType)));
        node->SetObject(object.Get());
        node->SetGUID(MF_TOPONODE_TRANSFORM_OBJECTID, classId);
        if (transform.mDecoder) node->SetUINT32(MF_TOPONODE_DECODER, 1);
        full->AddNode(node.Get());
        previous->ConnectOutput(previousOutput, node.Get(), 0);
        previous = node.Get();
        previousOutput = 0;
      }
      previous->ConnectOutput(previousOutput, to, input);
    }
  }
  std::lock_guard lock(mMutex);
  mFullTopology = std::move(full);
  return S_OK;
}

std::vector<std::shared_ptr<StreamFeed>> MediaSessionImpl::Feeds() const {
  std::vector<std::shared_ptr<StreamFeed>> feeds;
  for (const auto& branch : mBranches) {
    if (branch->Feed()) feeds.push_back(branch->Feed());
  }
  return feeds;
}

void MediaSessionImpl::SetPipelinePlaying() {
  if (mPipeline && mState == State::Started && mAppliedRate > 0 && !mBuffering)
    mPipeline->ChangeState(GST_STATE_PLAYING, 0);
}

void MediaSessionImpl::DoStart(std::optional<MFTIME> inPosition) {
  if (mState == State::Empty || mState == State::Closed || !mPipeline) {
    QueueSessionEvent(MESessionStarted, MF_E_INVALIDREQUEST);
    return;
  }
  const uint64_t generation = ++mGeneration;
  HRESULT result = S_OK;
  const float rate = mAppliedRate;
  if (rate <= 0) {
    // Scrubbing: the pipeline stays paused at the position and shows its frame there.
    const MFTIME position = inPosition ? *inPosition : mTimeSource->MappedTime();
    CancelEndTimer();
    for (const auto& feed : Feeds()) feed->Restart();
    mPipeline->ChangeState(GST_STATE_PAUSED, 0);
    result = mPipeline->Seek(position, 1.0, kSeekMilliseconds);
    mErrorsSeen = mPipeline->ErrorCount();
    mTimeSource->SetMapping(position, mPipeline->RunningTime(), 0.0);
    mGstRate = 1.0;
    mBusEnded = false;
    mAtOrigin = false;
    mScrubWaiting.clear();
    for (size_t i = 0; i < mBranches.size(); ++i) {
      if (mBranches[i]->Feed()) mScrubWaiting.insert(i);
    }
    for (const auto& feed : Feeds()) feed->Scrub(generation);
    mClock->Start(position);
    mState = State::Started;
    QueueSessionEvent(MESessionStarted, result);
    if (mScrubWaiting.empty()) QueueSessionEvent(MESessionScrubSampleComplete, S_OK);
    return;
  }
  if (mState == State::Started && !inPosition && mGstRate == rate) {
    QueueSessionEvent(MESessionStarted, S_OK);  // already playing there
    return;
  }
  const bool seek = inPosition || (mState == State::Stopped && !mAtOrigin) || mGstRate != rate;
  if (seek) {
    const MFTIME position = inPosition ? *inPosition : mState == State::Stopped ? 0 : mTimeSource->MappedTime();
    CancelEndTimer();
    for (const auto& feed : Feeds()) feed->Restart();
    mPipeline->ChangeState(GST_STATE_PAUSED, 0);
    result = mPipeline->Seek(position, rate, kSeekMilliseconds);
    mErrorsSeen = mPipeline->ErrorCount();
    mTimeSource->SetMapping(position, mPipeline->RunningTime(), rate);
    mGstRate = rate;
    mBusEnded = false;
    mAtOrigin = false;
    for (const auto& feed : Feeds()) feed->Play(generation);
    mClock->Start(position);
  } else if (mState == State::Stopped) {
    // The first start plays on from where opening left the streams.
    mTimeSource->SetMapping(0, mPipeline->RunningTime(), rate);
    mAtOrigin = false;
    for (const auto& feed : Feeds()) feed->Play(generation);
    mClock->Start(0);
  } else {
    for (const auto& feed : Feeds()) feed->Play(generation);
    mClock->Start(PRESENTATION_CURRENT_POSITION);
  }
  mState = State::Started;
  SetPipelinePlaying();
  QueueSessionEvent(MESessionStarted, result);
}

void MediaSessionImpl::DoPause() {
  if (mState == State::Stopped) {
    // The end stopped the session before the pause came: there is nothing to pause.
    QueueSessionEvent(MESessionPaused, S_OK);
    return;
  }
  if (mState != State::Started) {
    QueueSessionEvent(MESessionPaused, MF_E_INVALIDREQUEST);
    return;
  }
  mClock->Pause();
  mPipeline->ChangeState(GST_STATE_PAUSED, 0);
  mState = State::Paused;
  QueueSessionEvent(MESessionPaused, S_OK);
}

void MediaSessionImpl::DoStop() {
  if (mState == State::Empty || mState == State::Closed) {
    QueueSessionEvent(MESessionStopped, MF_E_INVALIDREQUEST);
    return;
  }
  if (mState == State::Started || mState == State::Paused) {
    CancelEndTimer();
    for (const auto& feed : Feeds()) feed->Restart();
    mPipeline->ChangeState(GST_STATE_PAUSED, 0);
    mClock->Stop();
    mAtOrigin = false;
  }
  mState = State::Stopped;
  QueueSessionEvent(MESessionStopped, S_OK);
}

void MediaSessionImpl::DoClose() {
  Teardown();
  mState = State::Closed;
  QueueSessionEvent(MESessionClosed, S_OK);
}

void MediaSessionImpl::DoSetRate(float inRate) {
  const float previous = mAppliedRate;
  mAppliedRate = inRate;
  const MFTIME now = mTimeSource->MappedTime();
  ComPtr<IMFRateControl> clockRate;
  HRESULT result = mClock.As(clockRate);
  if (SUCCEEDED(result)) result = clockRate->SetRate(FALSE, inRate);
  if (mPipeline) {
    if (mState == State::Started && inRate > 0 && (previous <= 0 || mGstRate != inRate)) {
      if (mGstRate != inRate) {
        // A new speed needs a seek at the current position.
        const uint64_t generation = ++mGeneration;
        CancelEndTimer();
        for (const auto& feed : Feeds()) feed->Restart();
        mPipeline->ChangeState(GST_STATE_PAUSED, 0);
        mPipeline->Seek(now, inRate, kSeekMilliseconds);
        mErrorsSeen = mPipeline->ErrorCount();
        mTimeSource->SetMapping(now, mPipeline->RunningTime(), inRate);
        mGstRate = inRate;
        mBusEnded = false;
        for (const auto& feed : Feeds()) feed->Play(generation);
        mClock->Start(now);
      } else {
        mTimeSource->SetMapping(now, mPipeline->RunningTime(), inRate);
        for (const auto& feed : Feeds()) feed->Play(mGeneration);
      }
      SetPipelinePlaying();
    } else {
      if (mState == State::Started && inRate <= 0) {
        // Scrubbing from here: the pipeline stops where it is; the next start shows one frame.
        for (const auto& feed : Feeds()) feed->Hold();
        mPipeline->ChangeState(GST_STATE_PAUSED, 0);
      }
      mTimeSource->SetMapping(now, mPipeline->RunningTime(), inRate > 0 ? inRate : 0.0);
    }
  }
  QueueSessionEvent(MESessionRateChanged, result);
}

void MediaSessionImpl::Teardown() {
  mTornDown = true;
  CancelEndTimer();
  for (const auto& branch : mBranches) {
    if (branch->Feed()) branch->Feed()->Detach();
  }
  if (mPipeline) {
    mPipeline->SetBusHandler(nullptr);
    mPipeline->Shutdown();
  }
  MFCLOCK_STATE state = MFCLOCK_STATE_INVALID;
  if (mClock && SUCCEEDED(mClock->GetState(0, &state)) &&
      (state == MFCLOCK_STATE_RUNNING || state == MFCLOCK_STATE_PAUSED))
    mClock->Stop();
  for (const auto& sink : mMediaSinks) sink->SetPresentationClock(nullptr);
  mMediaSinks.clear();
  for (const auto& activate : mActivates) activate->ShutdownObject();
  mActivates.clear();
  mBranches.clear();
  if (mTimeSource) mTimeSource->SetRunningTime(nullptr);
  mPipeline.reset();
  std::lock_guard lock(mMutex);
  mVolumes.clear();
  mStatisticsSource.reset();
}

// ---- Outside events ----

void MediaSessionImpl::OnFeedNote(size_t inBranch, StreamFeed::Note inNote, uint64_t inGeneration) {
  if (inGeneration != mGeneration || mState != State::Started) return;
  if (inNote == StreamFeed::Note::ScrubShown) {
    if (mScrubWaiting.erase(inBranch) > 0 && mScrubWaiting.empty())
      QueueSessionEvent(MESessionScrubSampleComplete, S_OK);
    return;
  }
  CheckEnd(inGeneration);
}

void MediaSessionImpl::OnBusEvent(const gst::BusEvent& inEvent, int inErrorNumber) {
  if (mState == State::Empty || mState == State::Closed || !mPipeline) return;
  switch (inEvent.mKind) {
    case gst::BusEvent::Kind::EndOfStream:
      mBusEnded = true;
      CheckEnd(mGeneration);
      break;
    case gst::BusEvent::Kind::Buffering:
      if (inEvent.mPercent < 100 && !mBuffering) {
        mBuffering = true;
        if (mState == State::Started) mPipeline->ChangeState(GST_STATE_PAUSED, 0);
        QueueSessionEvent(MEBufferingStarted, S_OK);
      } else if (inEvent.mPercent >= 100 && mBuffering) {
        mBuffering = false;
        SetPipelinePlaying();
        QueueSessionEvent(MEBufferingStopped, S_OK);
      }
      break;
    case gst::BusEvent::Kind::Error: {
      // An error an operation already waited on and reported is not reported again.
      if (inErrorNumber <= mErrorsSeen) break;
      mErrorsSeen = inErrorNumber;
      bool device = false;
      for (const auto& branch : mBranches) {
        GstElement* output = branch->GetKind() == PlaybackBranch::Kind::Audio ? branch->Output() : nullptr;
        if (output == nullptr) continue;
        gchar* path = gst_object_get_path_string(GST_OBJECT(output));
        device = device || (path != nullptr && inEvent.mSourcePath.rfind(path, 0) == 0);
        g_free(path);
      }
      if (device) {
        QueueSessionEvent(MEAudioSessionDeviceRemoved, MF_E_AUDIO_PLAYBACK_DEVICE_INVALIDATED);
      } else {
        QueueSessionEvent(MEError, MfResultOfGstError(inEvent.mDomain, inEvent.mCode, GstErrorContext::Playing,
                                                      mPipeline->IsNetwork()));
      }
      break;
    }
    default: break;
  }
}

void MediaSessionImpl::CheckEnd(uint64_t inGeneration) {
  if (inGeneration != mGeneration || mState != State::Started || mAppliedRate <= 0) return;
  MFTIME lastEnd = 0;
  bool onlyVideo = true;
  for (const auto& branch : mBranches) {
    if (!branch->Feed()) {
      onlyVideo = onlyVideo && branch->GetKind() == PlaybackBranch::Kind::Discard;
      continue;
    }
    MFTIME end = 0;
    if (!branch->Feed()->Drained(end)) return;
    lastEnd = std::max(lastEnd, end);
  }
  // Sound ends when the device has played it: the pipeline's end of stream says so.
  if ((!onlyVideo || Feeds().empty()) && !mBusEnded) return;
  if (mTimeSource->MappedTime() < lastEnd) {
    // The last frame is still on screen until the clock passes its end.
    if (mEndTimer) return;
    ComPtr<IMFTimer> timer;
    if (FAILED(mClock.As(timer))) return;
    std::shared_ptr<Link> link = mLink;
    auto callback = ComPtr<EndTimerCallback>::Adopt(new EndTimerCallback([link, inGeneration] {
      PostLinked(link, [inGeneration](MediaSessionImpl& inSession) {
        inSession.mEndTimer = nullptr;
        inSession.CheckEnd(inGeneration);
      });
    }));
    timer->SetTimer(0, lastEnd, callback.Get(), nullptr, mEndTimer.ReleaseAndGetAddressOf());
    return;
  }
  CancelEndTimer();
  for (const auto& feed : Feeds()) feed->Hold();
  mClock->Stop();
  mPipeline->ChangeState(GST_STATE_PAUSED, 0);
  mState = State::Stopped;
  mAtOrigin = false;
  {
    std::lock_guard lock(mMutex);
    if (mCommitted == State::Started) mCommitted = State::Stopped;
  }
  QueueSessionEvent(MESessionTopologyStatus, S_OK, MF_TOPOSTATUS_ENDED);
  QueueSessionEvent(MESessionEnded, S_OK);
}

void MediaSessionImpl::CancelEndTimer() {
  if (!mEndTimer) return;
  ComPtr<IMFTimer> timer;
  if (SUCCEEDED(mClock.As(timer))) timer->CancelTimer(mEndTimer.Get());
  mEndTimer = nullptr;
}

}  // namespace platform::mf
