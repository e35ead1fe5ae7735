#include "tests/platform/mf/session/SessionTestSupport.h"

#include "platform/gst/GstRuntime.h"

#include <algorithm>

namespace mfsession {

namespace {

// The uncompressed video subtypes the session offers a sink.
const std::vector<GUID>& UncompressedSubtypes() {
  static const std::vector<GUID> subtypes = {MFVideoFormat_RGB32, MFVideoFormat_ARGB32, MFVideoFormat_RGB24,
                                             MFVideoFormat_RGB565, MFVideoFormat_YUY2, MFVideoFormat_YV12,
                                             MFVideoFormat_NV12, MFVideoFormat_I420};
  return subtypes;
}

// Calls back once its timer fires.
class TimerCallback : public ComObject<IMFAsyncCallback> {
public:
  explicit TimerCallback(std::function<void(HRESULT)> inFired) : mFired(std::move(inFired)) {}
  HRESULT GetParameters(DWORD*, DWORD*) override { return E_NOTIMPL; }
  HRESULT Invoke(IMFAsyncResult* inResult) override {
    mFired(inResult->GetStatus());
    return S_OK;
  }

private:
  std::function<void(HRESULT)> mFired;
};

}  // namespace

// ---- ScriptedStreamSink ----

ScriptedStreamSink::ScriptedStreamSink(ScriptedMediaSink* inOwner, DWORD inIdentifier, StreamScript inScript)
    : mOwner(inOwner), mIdentifier(inIdentifier), mScript(std::move(inScript)) {
  MFCreateEventQueue(mEvents.ReleaseAndGetAddressOf());
}

ScriptedStreamSink::~ScriptedStreamSink() { Shutdown(); }

HRESULT ScriptedStreamSink::GetEvent(DWORD inFlags, IMFMediaEvent** outEvent) { return mEvents->GetEvent(inFlags, outEvent); }
HRESULT ScriptedStreamSink::BeginGetEvent(IMFAsyncCallback* inCallback, IUnknown* inState) {
  return mEvents->BeginGetEvent(inCallback, inState);
}
HRESULT ScriptedStreamSink::EndGetEvent(IMFAsyncResult* inResult, IMFMediaEvent** outEvent) {
  return mEvents->EndGetEvent(inResult, outEvent);
}
HRESULT ScriptedStreamSink::QueueEvent(MediaEventType inType, REFGUID inExtendedType, HRESULT inStatus,
                                       const PROPVARIANT* inValue) {
  return mEvents->QueueEventParamVar(inType, inExtendedType, inStatus, inValue);
}

HRESULT ScriptedStreamSink::GetMediaSink(IMFMediaSink** outMediaSink) {
  if (outMediaSink == nullptr) return E_POINTER;
  std::lock_guard lock(mMutex);
  if (mShutdown || mOwner == nullptr) return MF_E_SHUTDOWN;
  *outMediaSink = mOwner;
  mOwner->AddRef();
  return S_OK;
}

HRESULT ScriptedStreamSink::GetIdentifier(DWORD* outIdentifier) {
  *outIdentifier = mIdentifier;
  return S_OK;
}

HRESULT ScriptedStreamSink::GetMediaTypeHandler(IMFMediaTypeHandler** outHandler) {
  return QueryInterface(IidOf<IMFMediaTypeHandler>, reinterpret_cast<void**>(outHandler));
}

HRESULT ScriptedStreamSink::ProcessSample(IMFSample* inSample) {
  ReceivedSample received;
  inSample->GetSampleTime(&received.mTime);
  inSample->GetSampleDuration(&received.mDuration);
  ComPtr<IMFMediaBuffer> buffer;
  if (SUCCEEDED(inSample->GetBufferByIndex(0, buffer.ReleaseAndGetAddressOf()))) {
    BYTE* data = nullptr;
    DWORD length = 0;
    if (SUCCEEDED(buffer->Lock(&data, nullptr, &length))) {
      received.mData = data;
      received.mLength = length;
      buffer->Unlock();
    }
  }
  std::lock_guard lock(mMutex);
  if (mShutdown) return MF_E_SHUTDOWN;
  if (!mStarted) return MF_E_INVALIDREQUEST;
  if (mType) mType->GetGUID(MF_MT_SUBTYPE, &received.mSubtype);
  received.mScrubbing = mScrubbing;
  if (mOutstanding == 0) {
    received.mRequested = false;
    ++mUnrequested;
  } else {
    --mOutstanding;
  }
  mSamples.push_back(received);
  mChanged.notify_all();
  if (mScrubbing) {
    mEvents->QueueEventParamVar(MEStreamSinkScrubSampleComplete, GUID_NULL, S_OK, nullptr);
    return S_OK;
  }
  if (!mScript.mPaced) {
    ++mPresented;
    RequestLocked(1);
    return S_OK;
  }
  mHeld.push_back(received.mTime);
  ScheduleLocked();
  return S_OK;
}

HRESULT ScriptedStreamSink::PlaceMarker(MFSTREAMSINK_MARKER_TYPE, const PROPVARIANT*, const PROPVARIANT* inContext) {
  return mEvents->QueueEventParamVar(MEStreamSinkMarker, GUID_NULL, S_OK, inContext);
}

HRESULT ScriptedStreamSink::Flush() {
  std::lock_guard lock(mMutex);
  mHeld.clear();
  mOutstanding = 0;
  return S_OK;
}

HRESULT ScriptedStreamSink::IsMediaTypeSupported(IMFMediaType* inType, IMFMediaType** outClosest) {
  if (outClosest != nullptr) *outClosest = nullptr;
  GUID subtype{};
  if (inType == nullptr || FAILED(inType->GetGUID(MF_MT_SUBTYPE, &subtype))) return MF_E_INVALIDMEDIATYPE;
  const auto& accepted = mScript.mAccepts.empty() ? UncompressedSubtypes() : mScript.mAccepts;
  return std::find(accepted.begin(), accepted.end(), subtype) != accepted.end() ? S_OK : MF_E_INVALIDMEDIATYPE;
}

HRESULT ScriptedStreamSink::GetMediaTypeCount(DWORD* outCount) {
  *outCount = 0;
  return S_OK;
}

HRESULT ScriptedStreamSink::GetMediaTypeByIndex(DWORD, IMFMediaType** outType) {
  *outType = nullptr;
  return MF_E_NO_MORE_TYPES;
}

HRESULT ScriptedStreamSink::SetCurrentMediaType(IMFMediaType* inType) {
  if (IsMediaTypeSupported(inType, nullptr) != S_OK) return MF_E_INVALIDMEDIATYPE;
  std::lock_guard lock(mMutex);
  mType = ComPtr<IMFMediaType>(inType);
  return S_OK;
}

HRESULT ScriptedStreamSink::GetCurrentMediaType(IMFMediaType** outType) {
  std::lock_guard lock(mMutex);
  if (!mType) return MF_E_NOT_INITIALIZED;
  return mType.CopyTo(outType);
}

HRESULT ScriptedStreamSink::GetMajorType(GUID* outMajorType) {
  *outMajorType = MFMediaType_Video;
  return S_OK;
}

void ScriptedStreamSink::SetClock(IMFPresentationClock* inClock) {
  std::lock_guard lock(mMutex);
  mClock = ComPtr<IMFPresentationClock>(inClock);
}

void ScriptedStreamSink::RequestLocked(int inCount) {
  for (int i = 0; i < inCount; ++i) {
    ++mOutstanding;
    mEvents->QueueEventParamVar(MEStreamSinkRequestSample, GUID_NULL, S_OK, nullptr);
  }
}

void ScriptedStreamSink::OnStart(LONGLONG inOffset) {
  std::lock_guard lock(mMutex);
  mClockLog.push_back(inOffset == PRESENTATION_CURRENT_POSITION ? "start current" : "start " + std::to_string(inOffset));
  mStarted = true;
  mEvents->QueueEventParamVar(MEStreamSinkStarted, GUID_NULL, S_OK, nullptr);
  // Scrubbing asks for the one frame at the new position; playing fills the free places.
  const int wanted = mScrubbing ? 1 : mScript.mCapacity - static_cast<int>(mHeld.size()) - mOutstanding;
  if (wanted > 0) RequestLocked(wanted);
  ScheduleLocked();
}

void ScriptedStreamSink::OnStop() {
  std::lock_guard lock(mMutex);
  mClockLog.push_back("stop");
  mStarted = false;
  mEvents->QueueEventParamVar(MEStreamSinkStopped, GUID_NULL, S_OK, nullptr);
}

void ScriptedStreamSink::OnPause() {
  std::lock_guard lock(mMutex);
  mClockLog.push_back("pause");
  mEvents->QueueEventParamVar(MEStreamSinkPaused, GUID_NULL, S_OK, nullptr);
}

void ScriptedStreamSink::OnRate(float inRate) {
  std::lock_guard lock(mMutex);
  mClockLog.push_back("rate " + std::to_string(inRate));
  mScrubbing = inRate == 0.0f;
  mEvents->QueueEventParamVar(MEStreamSinkRateChanged, GUID_NULL, S_OK, nullptr);
}

void ScriptedStreamSink::ScheduleLocked() {
  if (!mScript.mPaced || mHeld.empty() || mTimerSet || !mClock) return;
  ComPtr<IMFTimer> timer;
  if (FAILED(mClock.As(timer))) return;
  ComPtr<ScriptedStreamSink> self(this);
  auto callback = ComPtr<TimerCallback>::Adopt(new TimerCallback([self](HRESULT inStatus) {
    if (SUCCEEDED(inStatus)) self->OnTimer();
  }));
  if (SUCCEEDED(timer->SetTimer(0, mHeld.front(), callback.Get(), nullptr, nullptr))) mTimerSet = true;
}

void ScriptedStreamSink::OnTimer() {
  std::lock_guard lock(mMutex);
  mTimerSet = false;
  if (mShutdown || mHeld.empty()) return;
  MFTIME now = 0;
  mClock->GetTime(&now);
  while (!mHeld.empty() && mHeld.front() <= now) {
    mHeld.pop_front();
    ++mPresented;
    if (mStarted && !mScrubbing) RequestLocked(1);
  }
  ScheduleLocked();
}

void ScriptedStreamSink::Shutdown() {
  ComPtr<IMFPresentationClock> clock;
  {
    std::lock_guard lock(mMutex);
    if (mShutdown) return;
    mShutdown = true;
    mOwner = nullptr;
    clock.Swap(mClock);
    mChanged.notify_all();
  }
  if (mEvents) mEvents->Shutdown();
}

std::vector<ReceivedSample> ScriptedStreamSink::Samples() {
  std::lock_guard lock(mMutex);
  return mSamples;
}

int ScriptedStreamSink::Unrequested() {
  std::lock_guard lock(mMutex);
  return mUnrequested;
}

int ScriptedStreamSink::Presented() {
  std::lock_guard lock(mMutex);
  return mPresented;
}

bool ScriptedStreamSink::WaitForSamples(size_t inCount, std::chrono::milliseconds inWindow) {
  std::unique_lock lock(mMutex);
  return mChanged.wait_for(lock, inWindow, [&] { return mSamples.size() >= inCount; });
}

ComPtr<IMFMediaType> ScriptedStreamSink::CurrentType() {
  std::lock_guard lock(mMutex);
  return mType;
}

std::vector<std::string> ScriptedStreamSink::ClockLog() {
  std::lock_guard lock(mMutex);
  return mClockLog;
}

// ---- ScriptedMediaSink ----

ScriptedMediaSink::ScriptedMediaSink(StreamScript inScript) : mScript(std::move(inScript)) {}

ScriptedMediaSink::~ScriptedMediaSink() { Shutdown(); }

std::vector<ComPtr<ScriptedStreamSink>> ScriptedMediaSink::Streams() {
  std::lock_guard lock(mMutex);
  std::vector<ComPtr<ScriptedStreamSink>> streams;
  for (const auto& [id, stream] : mStreams) streams.push_back(stream);
  return streams;
}

HRESULT ScriptedMediaSink::GetCharacteristics(DWORD* outCharacteristics) {
  *outCharacteristics = 0;
  return S_OK;
}

HRESULT ScriptedMediaSink::AddStreamSink(DWORD inIdentifier, IMFMediaType*, IMFStreamSink** outStreamSink) {
  auto stream = AddStream(inIdentifier);
  if (!stream) return MF_E_STREAMSINK_EXISTS;
  *outStreamSink = stream.Get();
  stream->AddRef();
  return S_OK;
}

ComPtr<ScriptedStreamSink> ScriptedMediaSink::AddStream(DWORD inIdentifier) {
  std::lock_guard lock(mMutex);
  if (mShutdown || mStreams.count(inIdentifier) > 0) return nullptr;
  auto stream = ComPtr<ScriptedStreamSink>::Adopt(new ScriptedStreamSink(this, inIdentifier, mScript));
  stream->SetClock(mClock.Get());
  mStreams[inIdentifier] = stream;
  return stream;
}

HRESULT ScriptedMediaSink::RemoveStreamSink(DWORD inIdentifier) {
  ComPtr<ScriptedStreamSink> stream;
  {
    std::lock_guard lock(mMutex);
    auto found = mStreams.find(inIdentifier);
    if (found == mStreams.end()) return MF_E_INVALIDSTREAMNUMBER;
    stream = found->second;
    mStreams.erase(found);
  }
  stream->Shutdown();
  return S_OK;
}

HRESULT ScriptedMediaSink::GetStreamSinkCount(DWORD* outCount) {
  std::lock_guard lock(mMutex);
  *outCount = static_cast<DWORD>(mStreams.size());
  return S_OK;
}

HRESULT ScriptedMediaSink::GetStreamSinkByIndex(DWORD inIndex, IMFStreamSink** outStreamSink) {
  const auto streams = Streams();
  if (inIndex >= streams.size()) return MF_E_INVALIDINDEX;
  *outStreamSink = streams[inIndex].Get();
  (*outStreamSink)->AddRef();
  return S_OK;
}

HRESULT ScriptedMediaSink::GetStreamSinkById(DWORD inIdentifier, IMFStreamSink** outStreamSink) {
  std::lock_guard lock(mMutex);
  auto found = mStreams.find(inIdentifier);
  if (found == mStreams.end()) return MF_E_INVALIDSTREAMNUMBER;
  *outStreamSink = found->second.Get();
  (*outStreamSink)->AddRef();
  return S_OK;
}

HRESULT ScriptedMediaSink::SetPresentationClock(IMFPresentationClock* inClock) {
  ComPtr<IMFPresentationClock> previous;
  {
    std::lock_guard lock(mMutex);
    previous = mClock;
    mClock = ComPtr<IMFPresentationClock>(inClock);
  }
  if (previous) previous->RemoveClockStateSink(this);
  if (inClock != nullptr) inClock->AddClockStateSink(this);
  for (const auto& stream : Streams()) stream->SetClock(inClock);
  return S_OK;
}

HRESULT ScriptedMediaSink::GetPresentationClock(IMFPresentationClock** outClock) {
  std::lock_guard lock(mMutex);
  if (!mClock) return MF_E_NO_CLOCK;
  return mClock.CopyTo(outClock);
}

HRESULT ScriptedMediaSink::Shutdown() {
  std::vector<ComPtr<ScriptedStreamSink>> streams;
  ComPtr<IMFPresentationClock> clock;
  {
    std::lock_guard lock(mMutex);
    if (mShutdown) return MF_E_SHUTDOWN;
    mShutdown = true;
    for (const auto& [id, stream] : mStreams) streams.push_back(stream);
    mStreams.clear();
    clock.Swap(mClock);
  }
  if (clock) clock->RemoveClockStateSink(this);
  for (const auto& stream : streams) stream->Shutdown();
  return S_OK;
}

HRESULT ScriptedMediaSink::OnClockStart(MFTIME, LONGLONG inStartOffset) {
  for (const auto& stream : Streams()) stream->OnStart(inStartOffset);
  return S_OK;
}
HRESULT ScriptedMediaSink::OnClockStop(MFTIME) {
  for (const auto& stream : Streams()) stream->OnStop();
  return S_OK;
}
HRESULT ScriptedMediaSink::OnClockPause(MFTIME) {
  for (const auto& stream : Streams()) stream->OnPause();
  return S_OK;
}
HRESULT ScriptedMediaSink::OnClockRestart(MFTIME) {
  for (const auto& stream : Streams()) stream->OnStart(PRESENTATION_CURRENT_POSITION);
  return S_OK;
}
HRESULT ScriptedMediaSink::OnClockSetRate(MFTIME, float inRate) {
  for (const auto& stream : Streams()) stream->OnRate(inRate);
  return S_OK;
}

// ---- SessionEvents ----

SessionEvents::SessionEvents(IMFMediaSession* inSession) : mSession(ComPtr<IMFMediaSession>(inSession)) {}

HRESULT SessionEvents::GetParameters(DWORD*, DWORD*) { return E_NOTIMPL; }

HRESULT SessionEvents::Invoke(IMFAsyncResult* inResult) {
  ComPtr<IMFMediaEvent> event;
  if (FAILED(inResult->GetStatus()) || FAILED(mSession->EndGetEvent(inResult, event.ReleaseAndGetAddressOf())) ||
      !event)
    return S_OK;
  Event record;
  event->GetType(&record.mType);
  event->GetStatus(&record.mStatus);
  UINT32 status = 0;
  if (SUCCEEDED(event->GetUINT32(MF_EVENT_TOPOLOGY_STATUS, &status))) record.mTopologyStatus = status;
  {
    std::lock_guard lock(mMutex);
    mEvents.push_back(record);
    mChanged.notify_all();
  }
  if (record.mType != MESessionClosed) mSession->BeginGetEvent(this, nullptr);
  return S_OK;
}

int SessionEvents::WaitFor(MediaEventType inType, size_t inAfter, std::chrono::milliseconds inWindow) {
  std::unique_lock lock(mMutex);
  int found = -1;
  mChanged.wait_for(lock, inWindow, [&] {
    for (size_t i = inAfter; i < mEvents.size(); ++i) {
      if (mEvents[i].mType == inType) {
        found = static_cast<int>(i);
        return true;
      }
    }
    return false;
  });
  return found;
}

std::vector<SessionEvents::Event> SessionEvents::All() {
  std::lock_guard lock(mMutex);
  return mEvents;
}

std::vector<MediaEventType> SessionEvents::Types(size_t inFrom) {
  std::lock_guard lock(mMutex);
  std::vector<MediaEventType> types;
  for (size_t i = inFrom; i < mEvents.size(); ++i) types.push_back(mEvents[i].mType);
  return types;
}

size_t SessionEvents::Count() {
  std::lock_guard lock(mMutex);
  return mEvents.size();
}

// ---- Topologies, sources and movies ----

ComPtr<IMFTopology> MakeTopology(IMFMediaSource* inSource, IMFPresentationDescriptor* inDescriptor,
                                 const std::vector<std::pair<DWORD, ComPtr<IUnknown>>>& inOutputs) {
  ComPtr<IMFTopology> topology;
  if (FAILED(MFCreateTopology(topology.ReleaseAndGetAddressOf()))) return nullptr;
  for (const auto& [index, object] : inOutputs) {
    BOOL selected = FALSE;
    ComPtr<IMFStreamDescriptor> stream;
    if (FAILED(inDescriptor->GetStreamDescriptorByIndex(index, &selected, stream.ReleaseAndGetAddressOf()))) return nullptr;
    ComPtr<IMFTopologyNode> source;
    ComPtr<IMFTopologyNode> output;
    MFCreateTopologyNode(MF_TOPOLOGY_SOURCESTREAM_NODE, source.ReleaseAndGetAddressOf());
    MFCreateTopologyNode(MF_TOPOLOGY_OUTPUT_NODE, output.ReleaseAndGetAddressOf());
    source->SetUnknown(MF_TOPONODE_SOURCE, inSource);
    source->SetUnknown(MF_TOPONODE_PRESENTATION_DESCRIPTOR, inDescriptor);
    source->SetUnknown(MF_TOPONODE_STREAM_DESCRIPTOR, stream.Get());
    if (object) output->SetObject(object.Get());
    topology->AddNode(source.Get());
    topology->AddNode(output.Get());
    source->ConnectOutput(0, output.Get(), 0);
  }
  return topology;
}

HRESULT OpenSource(const std::string& inLocator, ComPtr<IMFMediaSource>& outSource,
                   ComPtr<IMFPresentationDescriptor>& outDescriptor) {
  ComPtr<IMFSourceResolver> resolver;
  HRESULT result = MFCreateSourceResolver(resolver.ReleaseAndGetAddressOf());
  if (FAILED(result)) return result;
  const std::u16string wide(inLocator.begin(), inLocator.end());
  MF_OBJECT_TYPE type = MF_OBJECT_INVALID;
  ComPtr<IUnknown> object;
  result = resolver->CreateObjectFromURL(
      wide.c_str(), MF_RESOLUTION_MEDIASOURCE | MF_RESOLUTION_CONTENT_DOES_NOT_HAVE_TO_MATCH_EXTENSION_OR_MIME_TYPE,
      nullptr, &type, object.ReleaseAndGetAddressOf());
  if (FAILED(result)) return result;
  if (type != MF_OBJECT_MEDIASOURCE || FAILED(object.As(outSource))) return E_UNEXPECTED;
  return outSource->CreatePresentationDescriptor(outDescriptor.ReleaseAndGetAddressOf());
}

bool RunPipeline(const std::string& inDescription) {
  namespace gst = platform::gst;
  if (!gst::EnsureInitialised()) return false;
  GError* error = nullptr;
  gst::ElementPtr pipeline(gst_parse_launch(inDescription.c_str(), &error));
  if (error != nullptr) g_error_free(error);
  if (!pipeline) return false;
  gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
  gst::ObjectPtr<GstBus> bus(gst_element_get_bus(pipeline.get()));
  gst::MessagePtr message(gst_bus_timed_pop_filtered(bus.get(), 60 * GST_SECOND,
                                                     static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
  gst_element_set_state(pipeline.get(), GST_STATE_NULL);
  return message && GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_EOS;
}

bool WriteMatroska(const std::string& inPath, int inWidth, int inHeight, int inFrames, int inFps,
                   const std::vector<unsigned>& inTrackBitrates, bool inSound) {
  static const char* const kPatterns[] = {"smpte", "ball", "snow", "gradient"};
  std::string description = "matroskamux name=mux ! filesink location=\"" + inPath + "\"";
  for (size_t i = 0; i < inTrackBitrates.size(); ++i) {
    description += " videotestsrc num-buffers=" + std::to_string(inFrames) + " pattern=" + kPatterns[i % 4] +
                   " ! video/x-raw,format=I420,width=" + std::to_string(inWidth) + ",height=" + std::to_string(inHeight) +
                   ",framerate=" + std::to_string(inFps) + "/1 ! jpegenc ! taginject tags=\"bitrate=(uint)" +
                   std::to_string(inTrackBitrates[i]) + "\" ! mux.";
  }
  if (inSound) {
    // As long as the pictures, in buffers of one frame's length.
    const int rate = 8000;
    description += " audiotestsrc num-buffers=" + std::to_string(inFrames) + " samplesperbuffer=" +
                   std::to_string(rate / inFps) + " ! audio/x-raw,format=S16LE,channels=1,rate=" + std::to_string(rate) +
                   " ! mux.";
  }
  return RunPipeline(description);
}

HiddenDecoders::HiddenDecoders(std::vector<std::string> inFactories) {
  platform::gst::EnsureInitialised();
  for (const std::string& name : inFactories) {
    GstElementFactory* factory = gst_element_factory_find(name.c_str());
    if (factory == nullptr) continue;
    mRanks.emplace_back(name, gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(factory)));
    gst_plugin_feature_set_rank(GST_PLUGIN_FEATURE(factory), GST_RANK_NONE);
    gst_object_unref(factory);
  }
}

HiddenDecoders::~HiddenDecoders() {
  for (const auto& [name, rank] : mRanks) {
    GstElementFactory* factory = gst_element_factory_find(name.c_str());
    if (factory == nullptr) continue;
    gst_plugin_feature_set_rank(GST_PLUGIN_FEATURE(factory), rank);
    gst_object_unref(factory);
  }
}

}  // namespace mfsession

// GLib keeps a buffer its library initialiser allocates for the whole process: not a leak of ours.
// GStreamer's libraries have no frame pointers, so allocations are unwound the slow way: the
// initialiser shows in their stacks, and so does our code under a GStreamer object it leaks.
extern "C" const char* __lsan_default_suppressions() { return "leak:_dl_init\n"; }
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
