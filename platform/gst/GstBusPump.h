// A pipeline's bus messages as events on a thread of their own: end of stream, errors (with a
// result code and GStreamer's text), duration changes and buffering progress.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "platform/gst/GstRuntime.h"

namespace platform::gst {

struct BusEvent {
  enum class Kind { EndOfStream, Error, DurationChanged, Buffering };
  Kind mKind = Kind::Error;
  HRESULT mResult = 0;  // errors
  std::string mText;    // errors: GStreamer's message and its source element
  GQuark mDomain = 0;   // errors: GStreamer's error domain and code
  int mCode = 0;
  std::string mSourcePath;  // errors: the path of the element that failed ("/pipeline0/bin/sink")
  int mPercent = 0;     // buffering
};

// The DirectShow graph event an event raises: EC_ERRORABORT with the result code for errors,
// EC_LENGTH_CHANGED for a new duration; false for the others (end of stream reaches a graph
// through its renderers).
bool GraphEventOf(const BusEvent& inEvent, long& outCode, intptr_t& outParam1);

// The event of one message; false for messages that make none.
bool BusEventOf(GstMessage* inMessage, BusEvent& outEvent);

class GstBusPump {
public:
  using Handler = std::function<void(const BusEvent&)>;

  // Starts a thread that hands every event of inPipeline's bus to inHandler.
  GstBusPump(GstElement* inPipeline, Handler inHandler);
  ~GstBusPump();
  GstBusPump(const GstBusPump&) = delete;
  GstBusPump& operator=(const GstBusPump&) = delete;

  // Ends the thread (the handler is not called afterwards). Not from the handler.
  void Stop();

private:
  ObjectPtr<GstBus> mBus;
  Handler mHandler;
  std::atomic<bool> mStopping{false};
  int mStopFd = -1;  // an eventfd the thread waits on beside the bus
  std::thread mThread;
};

}  // namespace platform::gst
