#include "platform/mf/session/AudioOutput.h"

#include <cstdlib>
#include <cstring>

#include "platform/mf/session/MfSessionCodes.h"

namespace platform::mf {

namespace {

constexpr int kOpenMilliseconds = 5000;

// The automatic sink falls back to a sink that drops everything when no device opens: that is no
// device.
bool HasRealDevice(GstElement* inAutomaticSink) {
  if (!GST_IS_BIN(inAutomaticSink)) return true;
  bool real = false;
  GstIterator* children = gst_bin_iterate_elements(GST_BIN(inAutomaticSink));
  GValue child = G_VALUE_INIT;
  while (gst_iterator_next(children, &child) == GST_ITERATOR_OK) {
    GstElementFactory* factory = gst_element_get_factory(GST_ELEMENT(g_value_get_object(&child)));
    if (factory != nullptr && std::strcmp(GST_OBJECT_NAME(factory), "fakesink") != 0) real = true;
    g_value_reset(&child);
  }
  g_value_unset(&child);
  gst_iterator_free(children);
  return real;
}

}  // namespace

HRESULT OpenAudioOutput(gst::ElementPtr& outSink) {
  outSink.reset();
  if (!gst::EnsureInitialised()) return MF_E_NO_AUDIO_PLAYBACK_DEVICE;
  const char* choice = std::getenv("VEK_AUDIO_OUTPUT");
  if (choice != nullptr && std::strcmp(choice, "null") == 0) return MF_E_NO_AUDIO_PLAYBACK_DEVICE;
  if (choice != nullptr && std::strcmp(choice, "silent") == 0) {
    gst::ElementPtr sink = gst::MakeElement("fakesink");
    if (!sink) return MF_E_NO_AUDIO_PLAYBACK_DEVICE;
    g_object_set(sink.get(), "sync", TRUE, nullptr);
    outSink = std::move(sink);
    return S_OK;
  }
  gst::ElementPtr sink = gst::MakeElement("autoaudiosink");
  if (!sink) return MF_E_NO_AUDIO_PLAYBACK_DEVICE;
  if (!gst::SetStateAndWait(sink.get(), GST_STATE_READY, kOpenMilliseconds) || !HasRealDevice(sink.get())) {
    gst_element_set_state(sink.get(), GST_STATE_NULL);
    return MF_E_NO_AUDIO_PLAYBACK_DEVICE;
  }
  outSink = std::move(sink);
  return S_OK;
}

}  // namespace platform::mf
