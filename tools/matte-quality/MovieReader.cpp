#include "tools/matte-quality/MovieReader.h"

#include "platform/gst/GstRuntime.h"
#include "platform/gst/GstSamples.h"
#include "vek/PixelFormat.h"

// After the platform's own TRUE and FALSE.
#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <cstring>

namespace vek::tools {

namespace gst = platform::gst;

namespace {

// Long enough for the first frame of a large movie on a loaded machine.
constexpr int kPullMs = 30000;

}  // namespace

struct MovieReader::Pipeline {
  gst::ElementPtr mPipeline;
  gst::ElementPtr mConvert;
  gst::ElementPtr mSink;

  ~Pipeline() {
    if (mPipeline) gst_element_set_state(mPipeline.get(), GST_STATE_NULL);
  }

  // The decoder's video pad goes to the converter; sound and the rest are left unlinked.
  static void OnPadAdded(GstElement*, GstPad* inPad, gpointer inSelf) {
    auto* self = static_cast<Pipeline*>(inSelf);
    gst::CapsPtr caps(gst_pad_get_current_caps(inPad));
    if (!caps) caps.reset(gst_pad_query_caps(inPad, nullptr));
    if (!caps || gst_caps_get_size(caps.get()) == 0) return;
    const char* media = gst_structure_get_name(gst_caps_get_structure(caps.get(), 0));
    if (media == nullptr || std::strncmp(media, "video/", 6) != 0) return;
    gst::ObjectPtr<GstPad> sinkPad(gst_element_get_static_pad(self->mConvert.get(), "sink"));
    if (sinkPad && !gst_pad_is_linked(sinkPad.get())) gst_pad_link(inPad, sinkPad.get());
  }
};

MovieReader::MovieReader() = default;
MovieReader::~MovieReader() = default;

bool MovieReader::Open(const std::string& inPath, std::string& outError) {
  mPipeline.reset();
  if (!gst::EnsureInitialised(&outError)) return false;
  auto pipeline = std::make_unique<Pipeline>();
  pipeline->mPipeline.reset(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr))));
  gst::ElementPtr source = gst::MakeElement("filesrc", &outError);
  gst::ElementPtr decoder = gst::MakeElement("decodebin", &outError);
  pipeline->mConvert = gst::MakeElement("videoconvert", &outError);
  gst::ElementPtr filter = gst::MakeElement("capsfilter", &outError);
  pipeline->mSink = gst::MakeElement("appsink", &outError);
  if (!pipeline->mPipeline || !source || !decoder || !pipeline->mConvert || !filter || !pipeline->mSink) return false;

  // The path is a property, never pipeline text.
  g_object_set(source.get(), "location", inPath.c_str(), nullptr);
  gst::CapsPtr caps(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGR", nullptr));
  g_object_set(filter.get(), "caps", caps.get(), nullptr);
  // Every frame, at the reader's pace.
  g_object_set(pipeline->mSink.get(), "sync", FALSE, "max-buffers", 4, "drop", FALSE, nullptr);
  GstBin* bin = GST_BIN(pipeline->mPipeline.get());
  if (!gst::AddAndLink(bin, {source.get(), decoder.get()}) ||
      !gst::AddAndLink(bin, {pipeline->mConvert.get(), filter.get(), pipeline->mSink.get()})) {
    outError = "the decoding pipeline cannot be built";
    return false;
  }
  g_signal_connect(decoder.get(), "pad-added", G_CALLBACK(&Pipeline::OnPadAdded), pipeline.get());
  if (gst_element_set_state(pipeline->mPipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    outError = "the movie cannot be played";
    return false;
  }
  mPipeline = std::move(pipeline);
  return true;
}

bool MovieReader::Next(gfx::Image& outFrame, std::string& outError) {
  if (!mPipeline) return false;
  gst::SamplePtr sample;
  if (gst::PullSample(GST_APP_SINK(mPipeline->mSink.get()), kPullMs, sample) != gst::PullResult::Sample) {
    // The end of the stream, or an error the bus holds.
    gst::ObjectPtr<GstBus> bus(gst_element_get_bus(mPipeline->mPipeline.get()));
    gst::MessagePtr message(bus ? gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR) : nullptr);
    if (message) {
      GError* error = nullptr;
      gst_message_parse_error(message.get(), &error, nullptr);
      outError = error != nullptr ? error->message : "the movie cannot be decoded";
      if (error != nullptr) g_error_free(error);
    }
    return false;
  }
  GstVideoInfo info;
  if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample.get()))) {
    outError = "a frame of unknown layout";
    return false;
  }
  if (mFps <= 0.0 && GST_VIDEO_INFO_FPS_D(&info) > 0)
    mFps = double(GST_VIDEO_INFO_FPS_N(&info)) / double(GST_VIDEO_INFO_FPS_D(&info));
  GstBuffer* buffer = gst_sample_get_buffer(sample.get());
  GstMapInfo map;
  if (buffer == nullptr || !gst_buffer_map(buffer, &map, GST_MAP_READ)) {
    outError = "a frame that cannot be read";
    return false;
  }
  const uint32_t width = uint32_t(GST_VIDEO_INFO_WIDTH(&info));
  const uint32_t height = uint32_t(GST_VIDEO_INFO_HEIGHT(&info));
  const size_t stride = size_t(GST_VIDEO_INFO_PLANE_STRIDE(&info, 0));
  gfx::Image frame(width, height, gfx::PixelFormat_BGR);
  const bool fits = frame.IsValid() && stride >= size_t(width) * 3 && map.size >= stride * height;
  if (fits) {
    for (uint32_t y = 0; y < height; ++y)
      std::memcpy(frame.GetWritableRow(int(y)), map.data + stride * y, size_t(width) * 3);
  }
  gst_buffer_unmap(buffer, &map);
  if (!fits) {
    outError = "a frame smaller than its layout";
    return false;
  }
  outFrame = frame;
  return true;
}

}  // namespace vek::tools
