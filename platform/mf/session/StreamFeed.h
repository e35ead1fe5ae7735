// Feeds one video stream sink from its appsink, only against the sink's requests: each
// MEStreamSinkRequestSample allows one frame, handed over as a sample over the decoder's buffer.
// Playing, the frames come as they are decoded; scrubbing, the one frame at the new position
// (the pipeline's preroll frame) goes out. When the session seeks it holds the feed, flushes the
// sink and queues a boundary event into the sink's event queue: requests the sink made before the
// flush (still on their way) are not counted, those after it are.
#pragma once

// Our Windows types come before GLib's.
#include "platform/gst/GstRuntime.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/mf/MfSinkInterfaces.h"

namespace platform::mf {

class StreamFeed : public std::enable_shared_from_this<StreamFeed> {
public:
  enum class Note { ScrubShown, Drained };
  // Told on the thread where it happened; the generation is the one Play or Scrub was given.
  using Notify = std::function<void(Note, uint64_t inGeneration)>;

  StreamFeed(ComPtr<IMFStreamSink> inSink, GstElement* inAppSink, Notify inNotify);
  ~StreamFeed();
  StreamFeed(const StreamFeed&) = delete;
  StreamFeed& operator=(const StreamFeed&) = delete;

  // The layout of the frames the appsink takes (the media type the sink accepted).
  void SetVideoInfo(const GstVideoInfo& inInfo);

  // Subscribes to the sink's events and the appsink's arrivals; the sink's error when it refuses.
  HRESULT Attach();
  // For good: nothing more is delivered, the sink and the appsink are let go of.
  void Detach();

  // No more deliveries until Play or Scrub; returns once a delivery in progress has ended.
  void Hold();
  // Hold, then the sink is flushed and its earlier requests no longer count.
  void Restart();
  void Play(uint64_t inGeneration);
  // One frame: the first at the position the pipeline was sought to.
  void Scrub(uint64_t inGeneration);

  // Whether everything up to the end of the stream was handed over, and where the last frame ends.
  bool Drained(MFTIME& outEnd);

  // The sink's event (from its event queue).
  void OnSinkEvent(IMFMediaEvent* inEvent);
  ComPtr<IMFStreamSink> Sink();

private:
  enum class Mode { Held, Playing, Scrubbing };
  static GstFlowReturn OnNewSample(GstAppSink* inSink, gpointer inFeed);
  static GstFlowReturn OnNewPreroll(GstAppSink* inSink, gpointer inFeed);
  static void OnEndOfStream(GstAppSink* inSink, gpointer inFeed);
  static void ForgetFeed(gpointer inFeed);
  void Pump();
  // A sample over the frame (over a copy in the media type's layout when the decoder's frame is
  // laid out otherwise); null when it cannot be made.
  ComPtr<IMFSample> Wrap(GstSample* inSample, MFTIME& outTime, MFTIME& outEnd);

  const Notify mNotify;
  GstAppSink* const mAppSink;  // counted
  std::mutex mDeliverMutex;    // one delivery at a time, in order
  std::mutex mMutex;
  ComPtr<IMFStreamSink> mSink;
  bool mAttached = false;
  Mode mMode = Mode::Held;
  uint64_t mGeneration = 0;
  int64_t mRequests = 0;
  uint64_t mBoundary = 0;       // the boundary events queued so far
  uint64_t mAwaitedBoundary = 0;  // requests do not count until this one arrived (0: none awaited)
  bool mScrubPending = false;
  bool mScrubDelivered = false;
  bool mScrubNoted = false;
  GstClockTime mScrubShown = GST_CLOCK_TIME_NONE;  // the frame shown while scrubbing, not sent again
  bool mDrainedNoted = false;
  MFTIME mLastEnd = 0;
  GstVideoInfo mInfo{};
  bool mHasInfo = false;
};

}  // namespace platform::mf
