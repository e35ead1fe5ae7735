#include "tests/support/TestMovies.h"

#include "platform/gst/GstRuntime.h"

#include <gst/app/gstappsrc.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

namespace vek::test {

namespace {

// appsrc of raw frames in inFormat into JPEG in an AVI (the encoder takes I420 and RGB as they
// are: JPEG's full-range YCbCr, or RGB it converts so); inFill writes frame i's bytes.
bool WriteMovie(const std::string& inPath, int inWidth, int inHeight, int inFrames, int inFps, const char* inFormat,
                size_t inFrameBytes, const std::function<void(int, GstBuffer*)>& inFill, bool inAudio) {
  namespace gst = platform::gst;
  using gst::ElementPtr;
  if (inWidth <= 0 || inHeight <= 0 || inFrames <= 0 || inFps <= 0 || !gst::EnsureInitialised()) return false;
  ElementPtr pipeline(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr))));
  ElementPtr source = gst::MakeElement("appsrc");
  // Pins the encoder's input to the frames' own format, so no converter between them changes levels.
  ElementPtr pin = gst::MakeElement("capsfilter");
  ElementPtr encoder = gst::MakeElement("jpegenc");
  ElementPtr mux = gst::MakeElement("avimux");
  ElementPtr sink = gst::MakeElement("filesink");
  if (!source || !pin || !encoder || !mux || !sink) return false;
  gst::CapsPtr caps(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, inFormat, "width", G_TYPE_INT, inWidth,
                                        "height", G_TYPE_INT, inHeight, "framerate", GST_TYPE_FRACTION, inFps, 1,
                                        nullptr));
  g_object_set(source.get(), "caps", caps.get(), "format", GST_FORMAT_TIME, nullptr);
  g_object_set(pin.get(), "caps", caps.get(), nullptr);
  g_object_set(sink.get(), "location", inPath.c_str(), nullptr);
  if (!gst::AddAndLink(GST_BIN(pipeline.get()), {source.get(), pin.get(), encoder.get(), mux.get(), sink.get()}))
    return false;
  if (inAudio) {
    ElementPtr tone = gst::MakeElement("audiotestsrc");
    ElementPtr filter = gst::MakeElement("capsfilter");
    if (!tone || !filter) return false;
    gst::CapsPtr audio(gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "rate", G_TYPE_INT, 8000,
                                           "channels", G_TYPE_INT, 1, nullptr));
    // One tone buffer per video frame.
    g_object_set(tone.get(), "num-buffers", inFrames, "samplesperbuffer", 8000 / inFps, nullptr);
    g_object_set(filter.get(), "caps", audio.get(), nullptr);
    if (!gst::AddAndLink(GST_BIN(pipeline.get()), {tone.get(), filter.get()}) ||
        !gst_element_link(filter.get(), mux.get()))
      return false;
  }
  gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
  for (int i = 0; i < inFrames; ++i) {
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, inFrameBytes, nullptr);
    inFill(i, buffer);
    GST_BUFFER_PTS(buffer) = static_cast<GstClockTime>(i) * GST_SECOND / inFps;
    GST_BUFFER_DURATION(buffer) = GST_SECOND / inFps;
    if (gst_app_src_push_buffer(GST_APP_SRC(source.get()), buffer) != GST_FLOW_OK) {
      gst_element_set_state(pipeline.get(), GST_STATE_NULL);
      return false;
    }
  }
  gst_app_src_end_of_stream(GST_APP_SRC(source.get()));
  gst::ObjectPtr<GstBus> bus(gst_element_get_bus(pipeline.get()));
  gst::MessagePtr message(gst_bus_timed_pop_filtered(bus.get(), 60 * GST_SECOND,
                                                     static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
  gst_element_set_state(pipeline.get(), GST_STATE_NULL);
  return message && GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_EOS;
}

}  // namespace

bool WriteGreyMovie(const std::string& inPath, int inWidth, int inHeight, int inFrames, int inFps,
                    const std::function<uint8_t(int)>& inLumaOf, bool inAudio) {
  const size_t lumaBytes = static_cast<size_t>(inWidth) * inHeight;
  const size_t frameBytes = lumaBytes * 3 / 2;
  return WriteMovie(inPath, inWidth, inHeight, inFrames, inFps, "I420", frameBytes,
                    [&](int inIndex, GstBuffer* ioBuffer) {
                      gst_buffer_memset(ioBuffer, 0, inLumaOf(inIndex), lumaBytes);
                      gst_buffer_memset(ioBuffer, lumaBytes, 128, frameBytes - lumaBytes);
                    },
                    inAudio);
}

bool WritePictureMovie(const std::string& inPath, int inWidth, int inHeight, int inFrames, int inFps,
                       const std::function<void(int, uint8_t*)>& inPictureOf) {
  // RGB rows of GStreamer's raw video are padded to 4 bytes; the picture's rows are packed.
  const size_t row = static_cast<size_t>(inWidth) * 3;
  const size_t stride = (row + 3) & ~size_t(3);
  std::vector<uint8_t> picture(row * static_cast<size_t>(inHeight > 0 ? inHeight : 0));
  return WriteMovie(inPath, inWidth, inHeight, inFrames, inFps, "RGB", stride * static_cast<size_t>(inHeight),
                    [&](int inIndex, GstBuffer* ioBuffer) {
                      inPictureOf(inIndex, picture.data());
                      for (int y = 0; y < inHeight; ++y) gst_buffer_fill(ioBuffer, y * stride, picture.data() + y * row, row);
                    },
                    false);
}

bool WriteMjpegAvi(const std::string& inPath, int inWidth, int inHeight, int inFps,
                   const std::vector<std::vector<uint8_t>>& inFrames) {
  using Bytes = std::vector<uint8_t>;
  const auto u32 = [](Bytes& ioOut, uint32_t inValue) {
    for (int i = 0; i < 4; ++i) ioOut.push_back(uint8_t(inValue >> (8 * i)));
  };
  const auto u16 = [](Bytes& ioOut, uint16_t inValue) {
    ioOut.push_back(uint8_t(inValue));
    ioOut.push_back(uint8_t(inValue >> 8));
  };
  const auto fourcc = [](Bytes& ioOut, const char* inCode) { ioOut.insert(ioOut.end(), inCode, inCode + 4); };
  // A chunk: its code, its size, its data and a pad byte to an even length.
  const auto chunk = [&](Bytes& ioOut, const char* inCode, const Bytes& inData) {
    fourcc(ioOut, inCode);
    u32(ioOut, uint32_t(inData.size()));
    ioOut.insert(ioOut.end(), inData.begin(), inData.end());
    if (inData.size() % 2 != 0) ioOut.push_back(0);
  };
  const auto list = [&](Bytes& ioOut, const char* inKind, const Bytes& inData) {
    Bytes body;
    fourcc(body, inKind);
    body.insert(body.end(), inData.begin(), inData.end());
    chunk(ioOut, "LIST", body);
  };
  uint32_t largest = 0;
  for (const Bytes& frame : inFrames) largest = std::max(largest, uint32_t(frame.size()));
  const uint32_t frames = uint32_t(inFrames.size());

  Bytes main;  // MainAVIHeader
  for (uint32_t value : {uint32_t(1000000 / inFps), 0u, 0u, 0x10u /* has index */, frames, 0u, 1u, largest,
                         uint32_t(inWidth), uint32_t(inHeight), 0u, 0u, 0u, 0u})
    u32(main, value);
  Bytes stream;  // AVISTREAMHEADER
  fourcc(stream, "vids");
  fourcc(stream, "MJPG");
  for (uint32_t value : {0u, 0u, 0u, 1u, uint32_t(inFps), 0u, frames, largest, 0xFFFFFFFFu, 0u}) u32(stream, value);
  for (uint16_t value : {uint16_t(0), uint16_t(0), uint16_t(inWidth), uint16_t(inHeight)}) u16(stream, value);
  Bytes format;  // BITMAPINFOHEADER
  u32(format, 40);
  u32(format, uint32_t(inWidth));
  u32(format, uint32_t(inHeight));
  u16(format, 1);
  u16(format, 24);
  fourcc(format, "MJPG");
  u32(format, uint32_t(inWidth * inHeight * 3));
  for (int i = 0; i < 4; ++i) u32(format, 0);
  Bytes streamList;
  chunk(streamList, "strh", stream);
  chunk(streamList, "strf", format);
  Bytes header;
  chunk(header, "avih", main);
  list(header, "strl", streamList);

  Bytes movie;
  Bytes index;
  for (const Bytes& frame : inFrames) {
    fourcc(index, "00dc");
    u32(index, 0x10);  // key frame
    u32(index, uint32_t(4 + movie.size()));  // from the "movi" code
    u32(index, uint32_t(frame.size()));
    chunk(movie, "00dc", frame);
  }
  Bytes body;
  fourcc(body, "AVI ");
  list(body, "hdrl", header);
  list(body, "movi", movie);
  chunk(body, "idx1", index);
  Bytes file;
  chunk(file, "RIFF", body);
  std::ofstream out(inPath, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  return bool(out);
}

bool DeclareAviFrameSize(const std::string& inPath, uint32_t inWidth, uint32_t inHeight) {
  std::string bytes;
  {
    std::ifstream in(inPath, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The main header's dwWidth and dwHeight, and the first stream format's biWidth and biHeight.
  const size_t main = bytes.find("avih");
  const size_t format = bytes.find("strf");
  if (main == std::string::npos || format == std::string::npos || bytes.size() < main + 8 + 40 ||
      bytes.size() < format + 8 + 12)
    return false;
  const auto put = [&](size_t inAt, uint32_t inValue) {
    for (int i = 0; i < 4; ++i) bytes[inAt + i] = char(inValue >> (8 * i));
  };
  put(main + 8 + 32, inWidth);
  put(main + 8 + 36, inHeight);
  put(format + 8 + 4, inWidth);
  put(format + 8 + 8, inHeight);
  std::ofstream out(inPath, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  return bool(out);
}

}  // namespace vek::test
