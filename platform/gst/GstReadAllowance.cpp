#include "platform/gst/GstReadAllowance.h"

#include "platform/debug/DebugOutput.h"

namespace platform::gst {

std::shared_ptr<GstReadAllowance> GstReadAllowance::Create(int64_t inOpeningBytes, int64_t inJunkBytes,
                                                           std::string inWhat) {
  std::shared_ptr<GstReadAllowance> allowance(new GstReadAllowance(inOpeningBytes, inJunkBytes, std::move(inWhat)));
  allowance->mSelf = allowance;
  return allowance;
}

GstReadAllowance::GstReadAllowance(int64_t inOpeningBytes, int64_t inJunkBytes, std::string inWhat)
    : mOpeningBytes(inOpeningBytes), mJunkBytes(inJunkBytes), mWhat(std::move(inWhat)), mAllowedTo(inOpeningBytes) {}

gpointer GstReadAllowance::Share() { return new std::shared_ptr<GstReadAllowance>(mSelf.lock()); }

void GstReadAllowance::Unshare(gpointer inShared) { delete static_cast<std::shared_ptr<GstReadAllowance>*>(inShared); }

void GstReadAllowance::WatchSource(GstPad* inSourcePad) {
  if (inSourcePad == nullptr) return;
  gst_pad_add_probe(inSourcePad,
                    static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST |
                                                 GST_PAD_PROBE_TYPE_PUSH | GST_PAD_PROBE_TYPE_PULL),
                    &GstReadAllowance::OnRead, Share(), &GstReadAllowance::Unshare);
}

void GstReadAllowance::WatchOutput(GstPad* inOutputPad) {
  if (inOutputPad == nullptr) return;
  gst_pad_add_probe(inOutputPad,
                    static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST |
                                                 GST_PAD_PROBE_TYPE_EVENT_FLUSH | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                    &GstReadAllowance::OnOutput, Share(), &GstReadAllowance::Unshare);
}

void GstReadAllowance::WatchSourceOf(GstElement* inUriBin) {
  g_signal_connect_data(inUriBin, "source-setup", G_CALLBACK(&GstReadAllowance::OnSourceSetup), Share(),
                        [](gpointer inShared, GClosure*) { Unshare(inShared); }, GConnectFlags(0));
}

void GstReadAllowance::OnSourceSetup(GstElement*, GstElement* inSource, gpointer inSelf) {
  ObjectPtr<GstPad> pad(gst_element_get_static_pad(inSource, "src"));
  (*static_cast<std::shared_ptr<GstReadAllowance>*>(inSelf))->WatchSource(pad.get());
}

void GstReadAllowance::Renew() { mAllowedTo = mRead.load() + mJunkBytes; }

GstPadProbeReturn GstReadAllowance::OnRead(GstPad*, GstPadProbeInfo* inInfo, gpointer inSelf) {
  GstReadAllowance& self = **static_cast<std::shared_ptr<GstReadAllowance>*>(inSelf);
  gsize size = 0;
  guint64 offset = GST_BUFFER_OFFSET_NONE;
  if (GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(inInfo); buffer != nullptr && GST_IS_BUFFER(buffer)) {
    size = gst_buffer_get_size(buffer);
    offset = GST_BUFFER_OFFSET(buffer);
  } else if (GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(inInfo); list != nullptr && GST_IS_BUFFER_LIST(list)) {
    size = gst_buffer_list_calculate_size(list);
  }
  if (offset == GST_BUFFER_OFFSET_NONE && (GST_PAD_PROBE_INFO_TYPE(inInfo) & GST_PAD_PROBE_TYPE_PULL) != 0)
    offset = GST_PAD_PROBE_INFO_OFFSET(inInfo);
  // Junk found once is not read again when the movie is played again.
  const int64_t end = self.mEnd;
  if (end > 0 && offset != GST_BUFFER_OFFSET_NONE && int64_t(offset) >= end) return EndOfSource(inInfo);
  if (offset != GST_BUFFER_OFFSET_NONE) self.mLastReadEnd = int64_t(offset + size);
  const int64_t read = self.mRead += int64_t(size);
  if (read <= self.mAllowedTo) return GST_PAD_PROBE_OK;
  if (!self.mDelivered) self.mCutBeforeFirst = true;
  else if (self.mDeliveredEnd > 0) self.mEnd = self.mDeliveredEnd.load();
  if (!self.mSaid.exchange(true)) {
    debug::OutputDebugString(
        self.mCutBeforeFirst
            ? "movie refused: " + self.mWhat + " shows no picture within the first " +
                  std::to_string(self.mOpeningBytes >> 20) + " MB of it\n"
            : "movie: " + self.mWhat + " holds nothing to play in the " + std::to_string(self.mJunkBytes >> 20) +
                  " MB after its last packet: the movie ends there\n");
  }
  return EndOfSource(inInfo);
}

GstPadProbeReturn GstReadAllowance::EndOfSource(GstPadProbeInfo* inInfo) {
  // A dropped pull is the end of the stream to the one that pulled.
  if ((GST_PAD_PROBE_INFO_TYPE(inInfo) & GST_PAD_PROBE_TYPE_PULL) != 0) return GST_PAD_PROBE_DROP;
  // A push that is refused with the end of the stream ends the source's reading.
  gst_mini_object_unref(GST_MINI_OBJECT_CAST(GST_PAD_PROBE_INFO_DATA(inInfo)));
  GST_PAD_PROBE_INFO_DATA(inInfo) = nullptr;
  GST_PAD_PROBE_INFO_FLOW_RETURN(inInfo) = GST_FLOW_EOS;
  return GST_PAD_PROBE_HANDLED;
}

GstPadProbeReturn GstReadAllowance::OnOutput(GstPad*, GstPadProbeInfo* inInfo, gpointer inSelf) {
  GstReadAllowance& self = **static_cast<std::shared_ptr<GstReadAllowance>*>(inSelf);
  if ((GST_PAD_PROBE_INFO_TYPE(inInfo) & (GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST)) != 0) {
    self.mDelivered = true;
    self.mDeliveredEnd = self.mLastReadEnd.load();
    self.Renew();
    return GST_PAD_PROBE_OK;
  }
  // A seek starts anew: what it reads to find its place is allowed again.
  if (GstEvent* event = GST_PAD_PROBE_INFO_EVENT(inInfo); event != nullptr) {
    const GstEventType type = GST_EVENT_TYPE(event);
    if (type == GST_EVENT_FLUSH_START || type == GST_EVENT_FLUSH_STOP || type == GST_EVENT_SEGMENT) self.Renew();
  }
  return GST_PAD_PROBE_OK;
}

}  // namespace platform::gst
