#include "platform/dshow/filters/GstMoviePipeline.h"

#include "platform/wintypes/HResult.h"
#include "platform/debug/DebugOutput.h"
#include "platform/media/MovieFrameLimit.h"
#include "platform/media/MovieReadLimits.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <string>

namespace platform::dshow {

namespace {

using gst::CapsPtr;
using gst::ElementPtr;

constexpr int kPrerollMilliseconds = 30000;

// Decoded buffers a read sink may hold: enough that the decoder runs ahead of the reader instead
// of waking it for every frame, within about 48 MB of frames.
constexpr int kMinReadBuffers = 4;
constexpr int kMaxReadBuffers = 32;
constexpr long kReadBytes = 48L << 20;

CapsPtr AudioSinkCaps() {
  return CapsPtr(gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout", G_TYPE_STRING,
                                     "interleaved", "channels", GST_TYPE_INT_RANGE, 1, 8, "rate", GST_TYPE_INT_RANGE,
                                     1, 768000, nullptr));
}

void ConfigureSink(GstElement* inSink, GstCaps* inCaps, bool inRead, long inFrameBytes = 0) {
  const long buffers = inFrameBytes > 0 ? std::clamp<long>(kReadBytes / inFrameBytes, kMinReadBuffers, kMaxReadBuffers)
                                        : kMaxReadBuffers;
  g_object_set(inSink, "caps", inCaps, "sync", FALSE, "emit-signals", FALSE, "max-buffers",
               static_cast<guint>(inRead ? buffers : 1), "drop", inRead ? FALSE : TRUE, nullptr);
  // What the sink takes changed: the converter ahead of it negotiates again, unless the format
  // it already delivers is one the sink still takes (a new negotiation costs the pipeline's
  // buffers and a few milliseconds at every start).
  gst::ObjectPtr<GstPad> pad(gst_element_get_static_pad(inSink, "sink"));
  if (!pad) return;
  CapsPtr current(gst_pad_get_current_caps(pad.get()));
  if (current && gst_caps_is_subset(current.get(), inCaps)) return;
  gst_pad_push_event(pad.get(), gst_event_new_reconfigure());
}

// The URI of what was asked to open: a local path through GStreamer's own conversion; an address
// only of the protocols a movie is read over.
bool UriOf(const std::string& inPath, std::string& outUri, HRESULT& outError) {
  if (inPath.find("://") != std::string::npos) {
    gchar* protocol = gst_uri_is_valid(inPath.c_str()) ? gst_uri_get_protocol(inPath.c_str()) : nullptr;
    const bool allowed = protocol != nullptr && (g_ascii_strcasecmp(protocol, "file") == 0 ||
                                                  g_ascii_strcasecmp(protocol, "http") == 0 ||
                                                  g_ascii_strcasecmp(protocol, "https") == 0);
    g_free(protocol);
    if (!allowed) {
      outError = E_INVALIDARG;
      return false;
    }
    outUri = inPath;
    return true;
  }
  struct stat st {};
  if (inPath.empty() || stat(inPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    outError = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    return false;
  }
  GError* error = nullptr;
  gchar* uri = gst_filename_to_uri(inPath.c_str(), &error);
  if (error != nullptr) g_error_free(error);
  if (uri == nullptr) {
    outError = E_INVALIDARG;
    return false;
  }
  outUri = uri;
  g_free(uri);
  return true;
}

}  // namespace

HRESULT GstMoviePipeline::Open(const std::string& inPath, std::unique_ptr<GstMoviePipeline>& outPipeline) {
  if (!gst::EnsureInitialised()) return VFW_E_RUNTIME_ERROR;
  std::string uri;
  HRESULT hr = S_OK;
  if (!UriOf(inPath, uri, hr)) return hr;
  std::unique_ptr<GstMoviePipeline> movie(new GstMoviePipeline);
  movie->mPipeline.reset(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr))));
  ElementPtr decoder = gst::MakeElement("uridecodebin");
  if (!movie->mPipeline || !decoder) return REGDB_E_CLASSNOTREG;
  g_object_set(decoder.get(), "uri", uri.c_str(), nullptr);
  if (g_str_has_prefix(uri.c_str(), "file:")) {
    movie->mAllowance = gst::GstReadAllowance::Create(media::kOpeningBytes, media::kLongestJunk, "the movie file " + uri);
    movie->mAllowance->WatchSourceOf(decoder.get());
  }
  g_signal_connect(decoder.get(), "pad-added", G_CALLBACK(&GstMoviePipeline::OnPadAdded), movie.get());
  g_signal_connect(decoder.get(), "autoplug-continue", G_CALLBACK(&GstMoviePipeline::OnAutoplugContinue), movie.get());
  if (!gst::AddAndLink(GST_BIN(movie->mPipeline.get()), {decoder.get()})) return E_FAIL;

  std::mutex errorMutex;
  HRESULT firstError = S_OK;
  GstMoviePipeline* self = movie.get();
  movie->mBus = std::make_unique<gst::GstBusPump>(movie->mPipeline.get(), [self, &errorMutex, &firstError](
                                                                               const gst::BusEvent& inEvent) {
    {
      std::lock_guard lock(errorMutex);
      if (inEvent.mKind == gst::BusEvent::Kind::Error && firstError == S_OK) firstError = inEvent.mResult;
    }
    std::lock_guard lock(self->mHandlerMutex);
    if (self->mHandler) self->mHandler(inEvent);
  });
  const bool prerolled = gst::SetStateAndWait(movie->mPipeline.get(), GST_STATE_PAUSED, kPrerollMilliseconds);
  // The bus thread may still be telling of the failure: it is asked once more after stopping.
  if (!prerolled) {
    movie->mBus->Stop();
    std::lock_guard lock(errorMutex);
    if (firstError == S_OK) {
      // The error the pump had no time to hand over is on the bus, or about to be: a loaded
      // machine can fail the state change before the streaming thread has posted why.
      gst::ObjectPtr<GstBus> bus(gst_element_get_bus(movie->mPipeline.get()));
      gst::MessagePtr message(gst_bus_timed_pop_filtered(bus.get(), 2 * GST_SECOND, GST_MESSAGE_ERROR));
      gst::BusEvent event;
      if (message && gst::BusEventOf(message.get(), event)) firstError = event.mResult;
    }
    gst_element_set_state(movie->mPipeline.get(), GST_STATE_NULL);
    if (movie->mOversized) return HRESULT_FROM_WIN32(com::ERROR_NOT_SUPPORTED);
    if (movie->mAllowance && movie->mAllowance->CutBeforeFirstBuffer()) return media::kNoPictureWithinReach;
    return firstError != S_OK ? firstError : VFW_E_UNSUPPORTED_STREAM;
  }
  // Errors from here on go to the handler only.
  movie->mBus->Stop();
  movie->mBus = std::make_unique<gst::GstBusPump>(movie->mPipeline.get(), [self](const gst::BusEvent& inEvent) {
    std::lock_guard lock(self->mHandlerMutex);
    if (self->mHandler) self->mHandler(inEvent);
  });

  std::vector<Stream> streams;
  {
    std::lock_guard lock(movie->mMutex);
    for (Stream stream : movie->mStreams) {
      gst::ObjectPtr<GstPad> pad(gst_element_get_static_pad(stream.mSink, "sink"));
      CapsPtr caps(pad ? gst_pad_get_current_caps(pad.get()) : nullptr);
      if (!caps) continue;
      const bool known = stream.mVideo ? gst::VideoFormatOfCaps(caps.get(), stream.mVideoFormat)
                                       : gst::AudioFormatOfCaps(caps.get(), stream.mAudioFormat);
      // A decoded frame larger than its container said is refused too, though it cost one frame.
      if (known && stream.mVideo && !movie->AcceptFrameSize(stream.mVideoFormat.mWidth, stream.mVideoFormat.mHeight))
        continue;
      if (known) streams.push_back(stream);
    }
    std::stable_sort(streams.begin(), streams.end(), [](const Stream& inA, const Stream& inB) {
      if (inA.mVideo != inB.mVideo) return inA.mVideo;
      return inA.mPadName < inB.mPadName;
    });
    movie->mStreams = streams;
  }
  if (movie->mOversized) return HRESULT_FROM_WIN32(com::ERROR_NOT_SUPPORTED);
  if (streams.empty()) return VFW_E_UNSUPPORTED_STREAM;
  outPipeline = std::move(movie);
  return S_OK;
}

GstMoviePipeline::~GstMoviePipeline() {
  if (mPipeline) gst_element_set_state(mPipeline.get(), GST_STATE_NULL);
  mBus.reset();
}

void GstMoviePipeline::OnPadAdded(GstElement*, GstPad* inPad, gpointer inSelf) {
  static_cast<GstMoviePipeline*>(inSelf)->AddBranch(inPad);
}

void GstMoviePipeline::SetFrameLimit(uint32_t inWidth, uint32_t inHeight) {
  media::SetMovieFrameLimit(inWidth, inHeight);
}

bool GstMoviePipeline::AcceptFrameSize(int inWidth, int inHeight) {
  if (media::WithinMovieFrameLimit(inWidth, inHeight)) return true;
  // Said once per movie.
  if (!mOversized.exchange(true)) media::AcceptMovieFrameSize(inWidth, inHeight, "the movie file");
  return false;
}

// Called with the caps of each stream that decodebin is about to take further: a video stream whose
// container (or parser) declares frames beyond the limit gets no decoder. It then ends in a sink
// that drops it, and the opening fails.
gboolean GstMoviePipeline::OnAutoplugContinue(GstElement*, GstPad*, GstCaps* inCaps, gpointer inSelf) {
  int width = 0, height = 0;
  if (!gst::DeclaredFrameSize(inCaps, width, height)) return TRUE;
  return static_cast<GstMoviePipeline*>(inSelf)->AcceptFrameSize(width, height) ? TRUE : FALSE;
}

void GstMoviePipeline::AddBranch(GstPad* inPad) {
  if (mAllowance) mAllowance->WatchOutput(inPad);
  CapsPtr caps(gst_pad_get_current_caps(inPad));
  if (!caps) caps.reset(gst_pad_query_caps(inPad, nullptr));
  const char* name = caps && gst_caps_get_size(caps.get()) > 0
                         ? gst_structure_get_name(gst_caps_get_structure(caps.get(), 0))
                         : "";
  const bool video = g_str_has_prefix(name, "video/");
  const bool audio = g_str_has_prefix(name, "audio/");
  std::vector<ElementPtr> elements;
  if (video) {
    elements.push_back(gst::MakeElement("videoconvert"));
    elements.push_back(gst::MakeElement("appsink"));
    ConfigureSink(elements.back().get(), gst::RawVideoCapsOfTable().get(), true, 8L << 20);
  } else if (audio) {
    elements.push_back(gst::MakeElement("audioconvert"));
    elements.push_back(gst::MakeElement("audioresample"));
    elements.push_back(gst::MakeElement("appsink"));
    ConfigureSink(elements.back().get(), AudioSinkCaps().get(), true);
  } else {
    // Streams nobody renders (subtitles, data) are consumed without holding up the preroll.
    elements.push_back(gst::MakeElement("fakesink"));
    if (elements.back()) g_object_set(elements.back().get(), "sync", FALSE, "async", FALSE, nullptr);
  }
  for (const ElementPtr& element : elements)
    if (!element) return;
  GstBin* bin = GST_BIN(mPipeline.get());
  // The bin takes a reference of its own to each.
  for (const ElementPtr& element : elements) gst_bin_add(bin, element.get());
  for (size_t i = 1; i < elements.size(); ++i) gst_element_link(elements[i - 1].get(), elements[i].get());
  for (const ElementPtr& element : elements) gst_element_sync_state_with_parent(element.get());
  gst::ObjectPtr<GstPad> sinkPad(gst_element_get_static_pad(elements.front().get(), "sink"));
  if (!sinkPad || gst_pad_link(inPad, sinkPad.get()) != GST_PAD_LINK_OK) return;
  if (!video && !audio) return;
  Stream stream;
  stream.mVideo = video;
  gchar* padName = gst_pad_get_name(inPad);
  stream.mPadName = padName != nullptr ? padName : "";
  g_free(padName);
  stream.mSink = elements.back().get();
  std::lock_guard lock(mMutex);
  mStreams.push_back(stream);
}

bool GstMoviePipeline::Duration(REFERENCE_TIME& outDuration) {
  gint64 duration = 0;
  if (!gst_element_query_duration(mPipeline.get(), GST_FORMAT_TIME, &duration) || duration < 0) return false;
  outDuration = gst::ToReferenceTime(static_cast<GstClockTime>(duration));
  return true;
}

void GstMoviePipeline::SetEventHandler(std::function<void(const gst::BusEvent&)> inHandler) {
  std::lock_guard lock(mHandlerMutex);
  mHandler = std::move(inHandler);
}

void GstMoviePipeline::ConfigureVideoSink(size_t inStream, const gst::VideoFormat* inFormat) {
  if (inStream >= mStreams.size()) return;
  CapsPtr caps;
  if (inFormat != nullptr) {
    gst::VideoFormat format = *inFormat;
    format.mAvgTimePerFrame = 0;  // the stream's own rate
    caps = gst::CapsOfVideoFormat(format);
    gst_structure_remove_field(gst_caps_get_structure(caps.get(), 0), "pixel-aspect-ratio");
  } else {
    caps = gst::RawVideoCapsOfTable();
  }
  ConfigureSink(mStreams[inStream].mSink, caps.get(), inFormat != nullptr,
                inFormat != nullptr ? gst::VideoFrameSize(*inFormat) : 0);
}

void GstMoviePipeline::ConfigureAudioSink(size_t inStream, bool inRead) {
  if (inStream >= mStreams.size()) return;
  ConfigureSink(mStreams[inStream].mSink, AudioSinkCaps().get(), inRead);
}

HRESULT GstMoviePipeline::Play(GstClockTime inStart, GstClockTime inStop, double inRate) {
  if (inRate <= 0.0) return E_INVALIDARG;
  const auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
  if (!gst_element_seek(mPipeline.get(), inRate, GST_FORMAT_TIME, flags, GST_SEEK_TYPE_SET,
                        static_cast<gint64>(inStart), GST_SEEK_TYPE_SET,
                        inStop == GST_CLOCK_TIME_NONE ? -1 : static_cast<gint64>(inStop)))
    return E_FAIL;
  if (gst_element_set_state(mPipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) return VFW_E_RUNTIME_ERROR;
  return S_OK;
}

void GstMoviePipeline::Pause() { gst_element_set_state(mPipeline.get(), GST_STATE_PAUSED); }

gst::PullResult GstMoviePipeline::Pull(size_t inStream, int inMilliseconds, gst::SamplePtr& outSample) {
  if (inStream >= mStreams.size()) return gst::PullResult::EndOfStream;
  return gst::PullSample(GST_APP_SINK(mStreams[inStream].mSink), inMilliseconds, outSample);
}

}  // namespace platform::dshow
