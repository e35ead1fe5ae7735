#include "platform/mf/session/SourcePipeline.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/gst/GstCaps.h"
#include "platform/media/MovieFrameLimit.h"
#include "platform/media/MovieReadLimits.h"
#include "platform/mf/MfCodes.h"
#include "platform/mf/session/MfGstErrors.h"
#include "platform/mf/session/MfSessionCodes.h"

namespace platform::mf {

namespace {

using Clock = std::chrono::steady_clock;

// A wait that outlives this is reported as a time-out.
constexpr HRESULT kTimedOut = HRESULT_FROM_WIN32(1460);  // ERROR_TIMEOUT
// What a movie with frames beyond the limit gets, as the filter graph's file source gives it.
constexpr HRESULT kOversizedFrames = HRESULT_FROM_WIN32(50);  // ERROR_NOT_SUPPORTED
// Waits are cut into slices that look for errors the bus reported meanwhile.
constexpr int kSliceMilliseconds = 50;
// Once the queue is full, streams that have not shown data by then are not waited for longer.
constexpr auto kOverrunGrace = std::chrono::milliseconds(500);

UINT32 BitrateOfTags(GstPad* inPad) {
  UINT32 bitrate = 0;
  for (guint i = 0;; ++i) {
    GstEvent* event = gst_pad_get_sticky_event(inPad, GST_EVENT_TAG, i);
    if (event == nullptr) break;
    GstTagList* tags = nullptr;
    gst_event_parse_tag(event, &tags);
    guint value = 0;
    // The stream's own figure wins over the container's (a later event carries the stream scope).
    if (tags != nullptr && (gst_tag_list_get_uint(tags, GST_TAG_BITRATE, &value) ||
                            gst_tag_list_get_uint(tags, GST_TAG_NOMINAL_BITRATE, &value)) && value > 0)
      bitrate = value;
    gst_event_unref(event);
  }
  return bitrate;
}

}  // namespace

HRESULT SourcePipeline::Open(const std::string& inUri, bool inNetwork, int inMilliseconds,
                             std::shared_ptr<SourcePipeline>& outPipeline) {
  if (!gst::EnsureInitialised()) return E_FAIL;
  std::shared_ptr<SourcePipeline> self(new SourcePipeline);
  self->mNetwork = inNetwork;
  self->mPipeline.reset(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr))));
  gst::ElementPtr source = gst::MakeElement("urisourcebin");
  gst::ElementPtr parser = gst::MakeElement("parsebin");
  gst::ElementPtr queue = gst::MakeElement("multiqueue");
  if (!self->mPipeline || !source || !parser || !queue) return E_FAIL;
  g_object_set(source.get(), "uri", inUri.c_str(), "use-buffering", inNetwork ? TRUE : FALSE, nullptr);
  if (!inNetwork) {
    self->mAllowance =
        gst::GstReadAllowance::Create(media::kOpeningBytes, media::kLongestJunk, "the media session's source " + inUri);
    self->mAllowance->WatchSourceOf(source.get());
  }
  // As the decoding bins set theirs: no count limit, a time limit that follows the interleave of
  // the streams, and streams nobody reads kept level with the others.
  g_object_set(queue.get(), "max-size-buffers", 0u, "use-interleave", TRUE, "sync-by-running-time", TRUE, nullptr);
  self->mParser = parser.get();
  self->mQueue = queue.get();
  g_signal_connect(source.get(), "pad-added", G_CALLBACK(&SourcePipeline::OnSourcePad), self.get());
  g_signal_connect(parser.get(), "pad-added", G_CALLBACK(&SourcePipeline::OnParsedPad), self.get());
  g_signal_connect(parser.get(), "no-more-pads", G_CALLBACK(&SourcePipeline::OnNoMorePads), self.get());
  g_signal_connect(queue.get(), "overrun", G_CALLBACK(&SourcePipeline::OnOverrun), self.get());
  GstBin* bin = GST_BIN(self->mPipeline.get());
  for (GstElement* element : {source.get(), parser.get(), queue.get()}) gst_bin_add(bin, element);
  SourcePipeline* raw = self.get();
  self->mBus = std::make_unique<gst::GstBusPump>(self->mPipeline.get(),
                                                 [raw](const gst::BusEvent& inEvent) { raw->OnBusEvent(inEvent); });

  HRESULT result = self->ChangeState(GST_STATE_PAUSED, 0);
  if (SUCCEEDED(result)) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(inMilliseconds);
    std::unique_lock lock(self->mMutex);
    while (self->mErrors == 0 && !self->ReadyLocked()) {
      if (Clock::now() >= deadline) break;
      self->mChanged.wait_for(lock, std::chrono::milliseconds(kSliceMilliseconds));
    }
    const bool all = !self->mFound.empty() && std::all_of(self->mFound.begin(), self->mFound.end(), [](const Found& inFound) {
      return inFound.mHeld || inFound.mEnded;
    });
    if (self->mErrors > 0) {
      result = self->mFirstError;
    } else if (!self->ReadyLocked() && !all) {
      result = self->mFound.empty() ? (inNetwork ? MF_E_NET_UNREACHABLE : MF_E_UNSUPPORTED_BYTESTREAM_TYPE) : kTimedOut;
    }
    // Streams that appear from now on are not held: nobody would let them go.
    self->mLinkedSource = true;
  }
  if (FAILED(result)) {
    self->Shutdown();
    return self->CutBeforeFirstBuffer() ? media::kNoPictureWithinReach : result;
  }
  self->ReadStreamFacts();
  if (self->mStreams.empty()) {
    self->Shutdown();
    return self->CutBeforeFirstBuffer() ? media::kNoPictureWithinReach : MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
  }
  // Frames larger than a movie may have are refused on what the stream declares, before any
  // decoder is made for them.
  for (const Stream& stream : self->mStreams) {
    int width = 0, height = 0;
    if (gst::DeclaredFrameSize(stream.mCaps.get(), width, height) &&
        !media::AcceptMovieFrameSize(width, height, "the media session's source " + inUri)) {
      self->Shutdown();
      return kOversizedFrames;
    }
  }
  outPipeline = std::move(self);
  return S_OK;
}

SourcePipeline::~SourcePipeline() {
  Shutdown();
  for (Stream& stream : mStreams) {
    if (stream.mPad != nullptr) gst_object_unref(stream.mPad);
  }
  for (Found& found : mFound) {
    if (found.mPad != nullptr) gst_object_unref(found.mPad);
  }
}

void SourcePipeline::OnSourcePad(GstElement*, GstPad* inPad, gpointer inSelf) {
  auto* self = static_cast<SourcePipeline*>(inSelf);
  gst::ObjectPtr<GstPad> sink(gst_element_get_static_pad(self->mParser, "sink"));
  // A source of several streams (adaptive streaming) plays its first.
  if (sink && !gst_pad_is_linked(sink.get())) gst_pad_link(inPad, sink.get());
}

void SourcePipeline::OnParsedPad(GstElement*, GstPad* inPad, gpointer inSelf) {
  auto* self = static_cast<SourcePipeline*>(inSelf);
  if (self->mAllowance) self->mAllowance->WatchOutput(inPad);
  GstPad* queueSink = gst_element_request_pad_simple(self->mQueue, "sink_%u");
  if (queueSink == nullptr) return;
  gchar* name = gst_pad_get_name(queueSink);
  const std::string sourceName = std::string("src_") + (name + std::strlen("sink_"));
  g_free(name);
  const bool linked = gst_pad_link(inPad, queueSink) == GST_PAD_LINK_OK;
  gst_object_unref(queueSink);
  GstPad* queueSource = linked ? gst_element_get_static_pad(self->mQueue, sourceName.c_str()) : nullptr;
  if (queueSource == nullptr) return;
  std::lock_guard lock(self->mMutex);
  Found found;
  found.mPad = queueSource;
  if (!self->mLinkedSource) {
    found.mHold = gst_pad_add_probe(
        queueSource,
        static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BLOCK | GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
        &SourcePipeline::OnHeld, self, nullptr);
    gst_pad_add_probe(queueSource, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &SourcePipeline::OnStreamEvent, self, nullptr);
  }
  self->mFound.push_back(found);
  self->mChanged.notify_all();
}

void SourcePipeline::OnNoMorePads(GstElement*, gpointer inSelf) {
  auto* self = static_cast<SourcePipeline*>(inSelf);
  std::lock_guard lock(self->mMutex);
  self->mNoMorePads = true;
  self->mChanged.notify_all();
}

void SourcePipeline::OnOverrun(GstElement*, gpointer inSelf) {
  auto* self = static_cast<SourcePipeline*>(inSelf);
  std::lock_guard lock(self->mMutex);
  if (!self->mOverrun) self->mOverrunAt = Clock::now();
  self->mOverrun = true;
  self->mChanged.notify_all();
}

GstPadProbeReturn SourcePipeline::OnHeld(GstPad* inPad, GstPadProbeInfo*, gpointer inSelf) {
  auto* self = static_cast<SourcePipeline*>(inSelf);
  std::lock_guard lock(self->mMutex);
  for (Found& found : self->mFound) {
    if (found.mPad == inPad) found.mHeld = true;
  }
  self->mChanged.notify_all();
  return GST_PAD_PROBE_OK;  // stays blocked until the probe is removed
}

GstPadProbeReturn SourcePipeline::OnStreamEvent(GstPad* inPad, GstPadProbeInfo* inInfo, gpointer inSelf) {
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(inInfo);
  if (event == nullptr || GST_EVENT_TYPE(event) != GST_EVENT_EOS) return GST_PAD_PROBE_OK;
  auto* self = static_cast<SourcePipeline*>(inSelf);
  std::lock_guard lock(self->mMutex);
  for (Found& found : self->mFound) {
    if (found.mPad == inPad) found.mEnded = true;
  }
  self->mChanged.notify_all();
  return GST_PAD_PROBE_REMOVE;
}

bool SourcePipeline::ReadyLocked() const {
  if (mFound.empty()) return false;
  const auto ready = [](const Found& inFound) { return inFound.mHeld || inFound.mEnded; };
  const bool all = std::all_of(mFound.begin(), mFound.end(), ready);
  const bool any = std::any_of(mFound.begin(), mFound.end(), ready);
  const bool ended = std::all_of(mFound.begin(), mFound.end(), [](const Found& inFound) { return inFound.mEnded; });
  // The demultiplexer has filled the queue: every stream it has is known by now.
  if (mOverrun && all) return true;
  if (mOverrun && any && Clock::now() - mOverrunAt >= kOverrunGrace) return true;
  return all && (mNoMorePads || ended);
}

void SourcePipeline::ReadStreamFacts() {
  std::vector<Found> found;
  {
    std::lock_guard lock(mMutex);
    found = mFound;
    for (Found& entry : mFound) entry.mPad = nullptr;  // the references move to the streams
    mFound.clear();
  }
  for (Found& entry : found) {
    Stream stream;
    stream.mPad = entry.mPad;
    stream.mHold = entry.mHold;
    stream.mCaps.reset(gst_pad_get_current_caps(entry.mPad));
    gchar* id = gst_pad_get_stream_id(entry.mPad);
    if (id != nullptr) stream.mStreamId = id;
    g_free(id);
    stream.mBitrate = BitrateOfTags(entry.mPad);
    mStreams.push_back(std::move(stream));
  }
  // Streams without caps (nothing ever came) cannot be described: they are let go.
  for (auto it = mStreams.begin(); it != mStreams.end();) {
    if (it->mCaps && gst_caps_get_size(it->mCaps.get()) > 0) {
      ++it;
      continue;
    }
    if (it->mHold != 0) gst_pad_remove_probe(it->mPad, it->mHold);
    gst_object_unref(it->mPad);
    it = mStreams.erase(it);
  }
}

bool SourcePipeline::Duration(MFTIME& outDuration) const {
  gint64 duration = -1;
  for (const Stream& stream : mStreams) {
    if (gst_pad_query_duration(stream.mPad, GST_FORMAT_TIME, &duration) && duration >= 0) {
      outDuration = static_cast<MFTIME>(duration / 100);
      return true;
    }
  }
  if (gst_element_query_duration(mPipeline.get(), GST_FORMAT_TIME, &duration) && duration >= 0) {
    outDuration = static_cast<MFTIME>(duration / 100);
    return true;
  }
  return false;
}

void SourcePipeline::Release(size_t inIndex) {
  if (inIndex >= mStreams.size()) return;
  Stream& stream = mStreams[inIndex];
  if (stream.mHold != 0) gst_pad_remove_probe(stream.mPad, stream.mHold);
  stream.mHold = 0;
}

void SourcePipeline::SetBusHandler(std::function<void(const gst::BusEvent&)> inHandler) {
  std::lock_guard lock(mHandlerMutex);
  mHandler = std::move(inHandler);
}

int SourcePipeline::BufferingPercent() {
  std::lock_guard lock(mMutex);
  return mBufferingPercent;
}

int SourcePipeline::ErrorCount() {
  std::lock_guard lock(mMutex);
  return mErrors;
}

HRESULT SourcePipeline::FirstError() {
  std::lock_guard lock(mMutex);
  return mFirstError;
}

void SourcePipeline::OnBusEvent(const gst::BusEvent& inEvent) {
  {
    std::lock_guard lock(mMutex);
    if (inEvent.mKind == gst::BusEvent::Kind::Error) {
      if (mErrors++ == 0) {
        mFirstError = MfResultOfGstError(inEvent.mDomain, inEvent.mCode,
                                         mLinkedSource ? GstErrorContext::Playing : GstErrorContext::Resolving, mNetwork);
      }
    } else if (inEvent.mKind == gst::BusEvent::Kind::Buffering) {
      mBufferingPercent = std::clamp(inEvent.mPercent, 0, 100);
    }
    mChanged.notify_all();
  }
  std::lock_guard lock(mHandlerMutex);
  if (mHandler) mHandler(inEvent);
}

HRESULT SourcePipeline::ChangeState(GstState inState, int inMilliseconds) {
  if (IsShutdown()) return MF_E_SHUTDOWN;
  const int errors = ErrorCount();
  if (gst_element_set_state(mPipeline.get(), inState) == GST_STATE_CHANGE_FAILURE) {
    // The bus may still be telling why.
    std::unique_lock lock(mMutex);
    mChanged.wait_for(lock, std::chrono::milliseconds(500), [&] { return mErrors > errors; });
    return mErrors > errors ? mFirstError : E_FAIL;
  }
  return inMilliseconds > 0 ? WaitSettled(inMilliseconds) : S_OK;
}

HRESULT SourcePipeline::WaitSettled(int inMilliseconds) {
  const int errors = ErrorCount();
  const auto deadline = Clock::now() + std::chrono::milliseconds(inMilliseconds);
  while (true) {
    const GstStateChangeReturn settled =
        gst_element_get_state(mPipeline.get(), nullptr, nullptr, kSliceMilliseconds * GST_MSECOND);
    if (settled == GST_STATE_CHANGE_SUCCESS || settled == GST_STATE_CHANGE_NO_PREROLL) return S_OK;
    {
      std::lock_guard lock(mMutex);
      if (mErrors > errors) return mFirstError;
      if (mShutdown) return MF_E_SHUTDOWN;
    }
    if (settled == GST_STATE_CHANGE_FAILURE) return E_FAIL;
    if (Clock::now() >= deadline) return kTimedOut;
  }
}

HRESULT SourcePipeline::Seek(MFTIME inPosition, double inRate, int inMilliseconds) {
  if (IsShutdown()) return MF_E_SHUTDOWN;
  if (!(inRate > 0)) return E_INVALIDARG;
  const auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
  const gint64 position = inPosition <= 0 ? 0 : static_cast<gint64>(inPosition) * 100;
  if (!gst_element_seek(mPipeline.get(), inRate, GST_FORMAT_TIME, flags, GST_SEEK_TYPE_SET, position,
                        GST_SEEK_TYPE_NONE, -1))
    return E_FAIL;
  return inMilliseconds > 0 ? WaitSettled(inMilliseconds) : S_OK;
}

MFTIME SourcePipeline::RunningTime() {
  GstElement* pipeline = mPipeline.get();
  GST_OBJECT_LOCK(pipeline);
  const GstState state = GST_STATE(pipeline);
  const GstState target = GST_STATE_TARGET(pipeline);
  GST_OBJECT_UNLOCK(pipeline);
  // On the way to pause (or to play) the pipeline already stands: it noted the running time at
  // the pause when it was asked to, while its sinks may take a moment to settle.
  GstClockTime running = GST_CLOCK_TIME_NONE;
  if (state == GST_STATE_PLAYING && target == GST_STATE_PLAYING) {
    gst::ObjectPtr<GstClock> clock(gst_element_get_clock(pipeline));
    if (clock) {
      const GstClockTime now = gst_clock_get_time(clock.get());
      const GstClockTime base = gst_element_get_base_time(pipeline);
      running = now >= base ? now - base : 0;
    }
  }
  if (running == GST_CLOCK_TIME_NONE) running = gst_element_get_start_time(pipeline);
  if (running == GST_CLOCK_TIME_NONE) return 0;
  return static_cast<MFTIME>(running / 100);
}

void SourcePipeline::Shutdown() {
  {
    std::lock_guard lock(mMutex);
    if (mShutdown) return;
    mShutdown = true;
    mChanged.notify_all();
  }
  if (mPipeline) gst_element_set_state(mPipeline.get(), GST_STATE_NULL);
  if (mBus) mBus->Stop();
  SetBusHandler(nullptr);
}

bool SourcePipeline::IsShutdown() {
  std::lock_guard lock(mMutex);
  return mShutdown;
}

}  // namespace platform::mf
