#include "platform/mf/session/StreamFeed.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/mf/MfApi.h"
#include "platform/mf/session/GstMediaBufferImpl.h"
#include "platform/mf/session/StreamSinkListener.h"

namespace platform::mf {

namespace {

// The event the session queues into a stream sink's own queue to mark a flush: type
// MESinkUnknown, this extended type, the boundary's number as VT_UI8.
constexpr GUID kBoundaryEvent = MakeGuid("5B0F6C3E-2D7A-4E59-9C41-8A3E6F2D1B70");

// A frame whose buffer is laid out otherwise than the media type says (a decoder that pads its
// planes) is copied into the media type's layout; frames of the default layout are not.
bool NeedsCopy(GstBuffer* inBuffer, const GstVideoInfo& inInfo) {
  const GstVideoMeta* meta = gst_buffer_get_video_meta(inBuffer);
  if (meta == nullptr) return gst_buffer_get_size(inBuffer) < GST_VIDEO_INFO_SIZE(&inInfo);
  for (guint plane = 0; plane < meta->n_planes; ++plane) {
    if (meta->offset[plane] != GST_VIDEO_INFO_PLANE_OFFSET(&inInfo, plane) ||
        meta->stride[plane] != GST_VIDEO_INFO_PLANE_STRIDE(&inInfo, plane))
      return true;
  }
  return false;
}

GstBuffer* CopyToLayout(GstBuffer* inBuffer, const GstVideoInfo& inInfo) {
  GstVideoFrame source;
  if (!gst_video_frame_map(&source, &inInfo, inBuffer, GST_MAP_READ)) return nullptr;
  GstBuffer* copy = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&inInfo), nullptr);
  GstVideoFrame destination;
  bool copied = false;
  if (copy != nullptr && gst_video_frame_map(&destination, &inInfo, copy, GST_MAP_WRITE)) {
    copied = gst_video_frame_copy(&destination, &source);
    gst_video_frame_unmap(&destination);
  }
  gst_video_frame_unmap(&source);
  if (!copied && copy != nullptr) {
    gst_buffer_unref(copy);
    copy = nullptr;
  }
  if (copy != nullptr) gst_buffer_copy_into(copy, inBuffer, GST_BUFFER_COPY_METADATA, 0, -1);
  return copy;
}

}  // namespace

StreamFeed::StreamFeed(ComPtr<IMFStreamSink> inSink, GstElement* inAppSink, Notify inNotify)
    : mNotify(std::move(inNotify)), mAppSink(GST_APP_SINK(gst_object_ref(inAppSink))), mSink(std::move(inSink)) {}

StreamFeed::~StreamFeed() {
  Detach();
  gst_object_unref(mAppSink);
}

void StreamFeed::SetVideoInfo(const GstVideoInfo& inInfo) {
  std::lock_guard lock(mMutex);
  mInfo = inInfo;
  mHasInfo = true;
}

HRESULT StreamFeed::Attach() {
  ComPtr<IMFStreamSink> sink = Sink();
  if (!sink) return E_UNEXPECTED;
  auto listener = ComPtr<StreamSinkListener>::Adopt(new StreamSinkListener(weak_from_this()));
  {
    std::lock_guard lock(mMutex);
    mAttached = true;
  }
  const HRESULT result = sink->BeginGetEvent(listener.Get(), nullptr);
  if (FAILED(result)) {
    std::lock_guard lock(mMutex);
    mAttached = false;
    return result;
  }
  GstAppSinkCallbacks callbacks{};
  callbacks.eos = &StreamFeed::OnEndOfStream;
  callbacks.new_preroll = &StreamFeed::OnNewPreroll;
  callbacks.new_sample = &StreamFeed::OnNewSample;
  gst_app_sink_set_callbacks(mAppSink, &callbacks, new std::weak_ptr<StreamFeed>(weak_from_this()),
                             &StreamFeed::ForgetFeed);
  return S_OK;
}

void StreamFeed::Detach() {
  ComPtr<IMFStreamSink> sink;
  {
    std::lock_guard lock(mMutex);
    mAttached = false;
    mMode = Mode::Held;
  }
  {
    // A delivery in progress ends first.
    std::lock_guard deliver(mDeliverMutex);
    std::lock_guard lock(mMutex);
    sink.Swap(mSink);
  }
  GstAppSinkCallbacks none{};
  gst_app_sink_set_callbacks(mAppSink, &none, nullptr, nullptr);
}

ComPtr<IMFStreamSink> StreamFeed::Sink() {
  std::lock_guard lock(mMutex);
  return mSink;
}

void StreamFeed::ForgetFeed(gpointer inFeed) { delete static_cast<std::weak_ptr<StreamFeed>*>(inFeed); }

GstFlowReturn StreamFeed::OnNewSample(GstAppSink*, gpointer inFeed) {
  if (auto feed = static_cast<std::weak_ptr<StreamFeed>*>(inFeed)->lock()) feed->Pump();
  return GST_FLOW_OK;
}

GstFlowReturn StreamFeed::OnNewPreroll(GstAppSink*, gpointer inFeed) {
  if (auto feed = static_cast<std::weak_ptr<StreamFeed>*>(inFeed)->lock()) feed->Pump();
  return GST_FLOW_OK;
}

void StreamFeed::OnEndOfStream(GstAppSink*, gpointer inFeed) {
  if (auto feed = static_cast<std::weak_ptr<StreamFeed>*>(inFeed)->lock()) feed->Pump();
}

void StreamFeed::Hold() {
  {
    std::lock_guard lock(mMutex);
    mMode = Mode::Held;
  }
  std::lock_guard deliver(mDeliverMutex);
}

void StreamFeed::Restart() {
  Hold();
  ComPtr<IMFStreamSink> sink = Sink();
  if (!sink) return;
  sink->Flush();
  uint64_t boundary = 0;
  {
    std::lock_guard lock(mMutex);
    boundary = ++mBoundary;
    mAwaitedBoundary = boundary;
    mRequests = 0;
    mScrubShown = GST_CLOCK_TIME_NONE;
    mDrainedNoted = false;
    mLastEnd = 0;
  }
  PROPVARIANT value;
  PropVariantInit(&value);
  value.vt = VT_UI8;
  value.uhVal = boundary;
  if (FAILED(sink->QueueEvent(MESinkUnknown, kBoundaryEvent, S_OK, &value))) {
    // A sink that cannot take the mark cannot be told apart from before; its requests count.
    std::lock_guard lock(mMutex);
    mAwaitedBoundary = 0;
  }
}

void StreamFeed::Play(uint64_t inGeneration) {
  {
    std::lock_guard lock(mMutex);
    mMode = Mode::Playing;
    mGeneration = inGeneration;
  }
  Pump();
}

void StreamFeed::Scrub(uint64_t inGeneration) {
  {
    std::lock_guard lock(mMutex);
    mMode = Mode::Scrubbing;
    mGeneration = inGeneration;
    mScrubPending = true;
    mScrubDelivered = false;
    mScrubNoted = false;
  }
  Pump();
}

bool StreamFeed::Drained(MFTIME& outEnd) {
  std::lock_guard lock(mMutex);
  outEnd = mLastEnd;
  return mDrainedNoted;
}

void StreamFeed::OnSinkEvent(IMFMediaEvent* inEvent) {
  MediaEventType type = MEUnknown;
  if (FAILED(inEvent->GetType(&type))) return;
  bool pump = false;
  bool scrubShown = false;
  uint64_t generation = 0;
  {
    std::lock_guard lock(mMutex);
    switch (type) {
      case MEStreamSinkRequestSample:
        if (mAwaitedBoundary == 0) {
          ++mRequests;
          pump = true;
        }
        break;
      case MEStreamSinkScrubSampleComplete:
        if (mMode == Mode::Scrubbing && mScrubDelivered && !mScrubNoted) {
          mScrubNoted = true;
          scrubShown = true;
          generation = mGeneration;
        }
        break;
      case MESinkUnknown: {
        GUID extended = GUID_NULL;
        PROPVARIANT value;
        PropVariantInit(&value);
        if (SUCCEEDED(inEvent->GetExtendedType(&extended)) && extended == kBoundaryEvent &&
            SUCCEEDED(inEvent->GetValue(&value)) && value.vt == VT_UI8 && value.uhVal == mAwaitedBoundary) {
          mAwaitedBoundary = 0;
          mRequests = 0;
          pump = true;
        }
        PropVariantClear(&value);
        break;
      }
      default: break;
    }
  }
  if (scrubShown && mNotify) mNotify(Note::ScrubShown, generation);
  if (pump) Pump();
}

ComPtr<IMFSample> StreamFeed::Wrap(GstSample* inSample, MFTIME& outTime, MFTIME& outEnd) {
  GstBuffer* buffer = gst_sample_get_buffer(inSample);
  const GstSegment* segment = gst_sample_get_segment(inSample);
  if (buffer == nullptr || !GST_BUFFER_PTS_IS_VALID(buffer)) return nullptr;
  GstClockTime time = GST_BUFFER_PTS(buffer);
  if (segment != nullptr && segment->format == GST_FORMAT_TIME) {
    const GstClockTime streamTime = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, time);
    if (streamTime != GST_CLOCK_TIME_NONE) time = streamTime;
  }
  const MFTIME duration =
      GST_BUFFER_DURATION_IS_VALID(buffer) ? static_cast<MFTIME>(GST_BUFFER_DURATION(buffer) / 100) : -1;
  outTime = static_cast<MFTIME>(time / 100);
  outEnd = outTime + std::max<MFTIME>(duration, 0);
  GstVideoInfo info;
  bool hasInfo = false;
  {
    std::lock_guard lock(mMutex);
    info = mInfo;
    hasInfo = mHasInfo;
  }
  GstBuffer* copy = hasInfo && NeedsCopy(buffer, info) ? CopyToLayout(buffer, info) : nullptr;
  ComPtr<IMFSample> sample;
  const HRESULT result =
      GstMediaBufferImpl::MakeSample(copy != nullptr ? copy : buffer, outTime, duration, sample.ReleaseAndGetAddressOf());
  if (copy != nullptr) gst_buffer_unref(copy);
  return SUCCEEDED(result) ? sample : nullptr;
}

void StreamFeed::Pump() {
  std::unique_lock deliver(mDeliverMutex);
  while (true) {
    ComPtr<IMFStreamSink> sink;
    Mode mode = Mode::Held;
    std::optional<std::pair<Note, uint64_t>> note;
    {
      std::lock_guard lock(mMutex);
      if (!mAttached || !mSink || mMode == Mode::Held) return;
      mode = mMode;
      // The end of the stream is noted as soon as everything was taken, requested or not.
      if (mode == Mode::Playing && !mDrainedNoted && gst_app_sink_is_eos(mAppSink)) {
        mDrainedNoted = true;
        note.emplace(Note::Drained, mGeneration);
      }
      if (mode == Mode::Scrubbing && mScrubPending && mAwaitedBoundary == 0 && mRequests > 0 &&
          gst_app_sink_is_eos(mAppSink)) {
        // Sought past the end: no frame will come, the scrub is over all the same.
        mScrubPending = false;
        mScrubNoted = true;
        note.emplace(Note::ScrubShown, mGeneration);
      }
      const bool wanted = mAwaitedBoundary == 0 && mRequests > 0 && (mode == Mode::Playing || mScrubPending);
      if (!note && !wanted) return;
      if (wanted) sink = mSink;
    }
    if (note) {
      if (mNotify) mNotify(note->first, note->second);
      if (!sink) return;
    }
    gst::SamplePtr sample(mode == Mode::Playing ? gst_app_sink_try_pull_sample(mAppSink, 0)
                                                : gst_app_sink_try_pull_preroll(mAppSink, 0));
    if (!sample) {
      // Nothing decoded yet: the appsink calls again when something arrives. At the end of the
      // stream the next round notes it.
      std::lock_guard lock(mMutex);
      if (mode == Mode::Playing && !mDrainedNoted && gst_app_sink_is_eos(mAppSink)) continue;
      return;
    }
    GstBuffer* buffer = gst_sample_get_buffer(sample.get());
    const GstClockTime pts = buffer != nullptr ? GST_BUFFER_PTS(buffer) : GST_CLOCK_TIME_NONE;
    {
      std::lock_guard lock(mMutex);
      if (mode == Mode::Playing && mScrubShown != GST_CLOCK_TIME_NONE) {
        // Playing on from a scrubbed position starts with that frame again: it was shown already.
        const bool again = pts == mScrubShown;
        mScrubShown = GST_CLOCK_TIME_NONE;
        if (again) continue;
      }
    }
    MFTIME time = 0;
    MFTIME end = 0;
    ComPtr<IMFSample> wrapped = Wrap(sample.get(), time, end);
    // A frame without a time cannot be scheduled: it is dropped without using up the request.
    if (!wrapped) continue;
    {
      std::lock_guard lock(mMutex);
      if (mMode != mode) return;  // held meanwhile: the frame belongs to the old position
      --mRequests;
      mLastEnd = std::max(mLastEnd, end);
      if (mode == Mode::Scrubbing) {
        mScrubPending = false;
        mScrubDelivered = true;
        mScrubShown = pts;
      }
    }
    sink->ProcessSample(wrapped.Get());
  }
}

}  // namespace platform::mf
