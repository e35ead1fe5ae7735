#include "platform/gst/GstRuntime.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>

#include "platform/dshow/DShowCodes.h"

namespace platform::gst {

namespace {

struct StartUp {
  bool mStarted = false;
  std::string mError;
};

// The demuxers a movie is played with: the plain containers (QuickTime and MP4, Matroska and WebM,
// AVI, MPEG transport and program streams, ASF). Every other demuxer is never chosen by content:
// some follow what a file names (playlists and adaptive-streaming manifests fetch the addresses
// and files they list, session descriptions open network ports), with this process's rights, while
// the file was opened with its user's.
constexpr const char* kPlayedDemuxers[] = {"qtdemux", "matroskademux", "avidemux", "tsdemux", "mpegpsdemux", "asfdemux"};

void KeepToPlayedDemuxers() {
  GList* features = gst_registry_get_feature_list(gst_registry_get(), GST_TYPE_ELEMENT_FACTORY);
  for (GList* item = features; item != nullptr; item = item->next) {
    auto* factory = GST_ELEMENT_FACTORY(item->data);
    const gchar* klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
    if (klass == nullptr || std::strstr(klass, "Demux") == nullptr) continue;
    const gchar* name = gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory));
    const bool played = std::any_of(std::begin(kPlayedDemuxers), std::end(kPlayedDemuxers),
                                    [name](const char* inPlayed) { return std::strcmp(name, inPlayed) == 0; });
    // Below the rank the decoding bins look at: still made by name, never by content.
    if (!played) gst_plugin_feature_set_rank(GST_PLUGIN_FEATURE(factory), GST_RANK_NONE);
  }
  gst_plugin_feature_list_free(features);
}

const StartUp& Started() {
  static const StartUp startUp = [] {
    StartUp result;
    GError* error = nullptr;
    result.mStarted = gst_init_check(nullptr, nullptr, &error) != FALSE;
    if (!result.mStarted) result.mError = error != nullptr ? error->message : "GStreamer did not start";
    if (error != nullptr) g_error_free(error);
    if (result.mStarted) KeepToPlayedDemuxers();
    return result;
  }();
  return startUp;
}

}  // namespace

bool EnsureInitialised(std::string* outError) {
  const StartUp& startUp = Started();
  if (!startUp.mStarted && outError != nullptr) *outError = startUp.mError;
  return startUp.mStarted;
}

ElementPtr MakeElement(const char* inFactory, std::string* outError) {
  GstElement* element = gst_element_factory_make(inFactory, nullptr);
  if (element == nullptr) {
    if (outError != nullptr) *outError = std::string("GStreamer element \"") + inFactory + "\" is not installed";
    return nullptr;
  }
  gst_object_ref_sink(element);
  return ElementPtr(element);
}

bool AddAndLink(GstBin* inBin, std::initializer_list<GstElement*> inElements) {
  for (GstElement* element : inElements)
    // The bin takes a reference of its own (the element is not floating); another one here would
    // keep the element, and whatever it holds, alive after its pipeline.
    if (!gst_bin_add(inBin, element)) return false;
  GstElement* previous = nullptr;
  for (GstElement* element : inElements) {
    if (previous != nullptr && !gst_element_link(previous, element)) return false;
    previous = element;
  }
  return true;
}

bool SetStateAndWait(GstElement* inElement, GstState inState, int inMilliseconds) {
  if (gst_element_set_state(inElement, inState) == GST_STATE_CHANGE_FAILURE) return false;
  GstState current = GST_STATE_VOID_PENDING;
  const GstStateChangeReturn settled =
      gst_element_get_state(inElement, &current, nullptr, static_cast<GstClockTime>(inMilliseconds) * GST_MSECOND);
  return settled != GST_STATE_CHANGE_FAILURE && settled != GST_STATE_CHANGE_ASYNC && current == inState;
}

HRESULT HResultOfError(const GError* inError) {
  if (inError == nullptr) return com::E_FAIL;
  if (inError->domain == GST_RESOURCE_ERROR) {
    switch (inError->code) {
      case GST_RESOURCE_ERROR_NOT_FOUND: return com::HRESULT_FROM_WIN32(com::ERROR_FILE_NOT_FOUND);
      case GST_RESOURCE_ERROR_OPEN_READ:
      case GST_RESOURCE_ERROR_OPEN_READ_WRITE:
      case GST_RESOURCE_ERROR_NOT_AUTHORIZED: return com::E_ACCESSDENIED;
      case GST_RESOURCE_ERROR_BUSY: return com::HRESULT_FROM_WIN32(170);  // ERROR_BUSY
      default: return dshow::VFW_E_RUNTIME_ERROR;
    }
  }
  if (inError->domain == GST_STREAM_ERROR) {
    switch (inError->code) {
      case GST_STREAM_ERROR_TYPE_NOT_FOUND:
      case GST_STREAM_ERROR_WRONG_TYPE: return dshow::VFW_E_UNKNOWN_FILE_TYPE;
      case GST_STREAM_ERROR_CODEC_NOT_FOUND:
      case GST_STREAM_ERROR_DECODE:
      case GST_STREAM_ERROR_DEMUX:
      case GST_STREAM_ERROR_FORMAT: return dshow::VFW_E_UNSUPPORTED_STREAM;
      default: return dshow::VFW_E_RUNTIME_ERROR;
    }
  }
  if (inError->domain == GST_CORE_ERROR && inError->code == GST_CORE_ERROR_MISSING_PLUGIN)
    return dshow::VFW_E_UNSUPPORTED_STREAM;
  return dshow::VFW_E_RUNTIME_ERROR;
}

}  // namespace platform::gst
