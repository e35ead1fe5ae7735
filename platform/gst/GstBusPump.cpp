#include "platform/gst/GstBusPump.h"

#include "platform/dshow/DShowCodes.h"

namespace platform::gst {

namespace {

constexpr const char* kStopMessage = "vek-bus-pump-stop";

}  // namespace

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
  mThread = std::thread([this] {
    // A bus that its pipeline set flushing (on the way to null) drops the stop message: the wait
    // is cut into slices that look at the flag too.
    while (!mStopping) {
      MessagePtr message(gst_bus_timed_pop(mBus.get(), 50 * GST_MSECOND));
      if (!message) continue;
      if (GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_APPLICATION) {
        const GstStructure* structure = gst_message_get_structure(message.get());
        if (structure != nullptr && gst_structure_has_name(structure, kStopMessage)) return;
        continue;
      }
      BusEvent event;
      if (BusEventOf(message.get(), event)) mHandler(event);
    }
  });
}

GstBusPump::~GstBusPump() { Stop(); }

void GstBusPump::Stop() {
  if (!mThread.joinable()) return;
  mStopping = true;
  gst_bus_post(mBus.get(), gst_message_new_application(nullptr, gst_structure_new_empty(kStopMessage)));
  mThread.join();
}

}  // namespace platform::gst
