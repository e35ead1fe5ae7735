#include "platform/gst/GstBusPump.h"

#include "platform/dshow/DShowCodes.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

namespace platform::gst {

bool BusEventOf(GstMessage* inMessage, BusEvent& outEvent) {
  switch (GST_MESSAGE_TYPE(inMessage)) {
    case GST_MESSAGE_EOS:
      outEvent = BusEvent{};
      outEvent.mKind = BusEvent::Kind::EndOfStream;
      return true;
    case GST_MESSAGE_ERROR: {
      GError* error = nullptr;
      gchar* debug = nullptr;
      gst_message_parse_error(inMessage, &error, &debug);
      outEvent = BusEvent{};
      outEvent.mKind = BusEvent::Kind::Error;
      outEvent.mResult = HResultOfError(error);
      outEvent.mText = error != nullptr ? error->message : "GStreamer error";
      if (GST_MESSAGE_SRC(inMessage) != nullptr) {
        outEvent.mText += std::string(" (") + GST_MESSAGE_SRC_NAME(inMessage) + ")";
        gchar* path = gst_object_get_path_string(GST_MESSAGE_SRC(inMessage));
        if (path != nullptr) outEvent.mSourcePath = path;
        g_free(path);
      }
      if (error != nullptr) {
        outEvent.mDomain = error->domain;
        outEvent.mCode = error->code;
        g_error_free(error);
      }
      g_free(debug);
      return true;
    }
    case GST_MESSAGE_DURATION_CHANGED:
      outEvent = BusEvent{};
      outEvent.mKind = BusEvent::Kind::DurationChanged;
      return true;
    case GST_MESSAGE_BUFFERING:
      outEvent = BusEvent{};
      outEvent.mKind = BusEvent::Kind::Buffering;
      gst_message_parse_buffering(inMessage, &outEvent.mPercent);
      return true;
    default: return false;
  }
}

bool GraphEventOf(const BusEvent& inEvent, long& outCode, intptr_t& outParam1) {
  switch (inEvent.mKind) {
    case BusEvent::Kind::Error:
      outCode = dshow::EC_ERRORABORT;
      outParam1 = inEvent.mResult;
      return true;
    case BusEvent::Kind::DurationChanged:
      outCode = dshow::EC_LENGTH_CHANGED;
      outParam1 = 0;
      return true;
    default: return false;
  }
}

GstBusPump::GstBusPump(GstElement* inPipeline, Handler inHandler)
    : mBus(gst_element_get_bus(inPipeline)), mHandler(std::move(inHandler)) {
  if (!mBus) return;
  mStopFd = eventfd(0, EFD_CLOEXEC);
  if (mStopFd < 0) return;
  // The bus's descriptor is readable while messages wait; the stop descriptor does not depend on
  // the bus, which drops whatever is posted once its pipeline went to null.
  GPollFD busFd{};
  gst_bus_get_pollfd(mBus.get(), &busFd);
  mThread = std::thread([this, busFd] {
    for (;;) {
      pollfd fds[2] = {{busFd.fd, POLLIN, 0}, {mStopFd, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      while (!mStopping.load()) {
        MessagePtr message(gst_bus_pop(mBus.get()));
        if (!message) break;
        BusEvent event;
        if (BusEventOf(message.get(), event)) mHandler(event);
      }
    }
  });
}

GstBusPump::~GstBusPump() {
  Stop();
  if (mStopFd >= 0) close(mStopFd);
}

void GstBusPump::Stop() {
  if (!mThread.joinable()) return;
  mStopping = true;
  const uint64_t one = 1;
  while (write(mStopFd, &one, sizeof one) < 0 && errno == EINTR) {
  }
  mThread.join();
}

}  // namespace platform::gst
