#include "platform/dshow/DShowCodes.h"
#include "platform/gst/GstBusPump.h"
#include "platform/gst/GstCaps.h"
#include "platform/gst/GstRuntime.h"
#include "platform/gst/GstSamples.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace platform::gst {
namespace {

using namespace platform::ks;

class GstGlueTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(EnsureInitialised()); }

  // A sample of raw video whose planes GStreamer lays out with its own strides.
  static SamplePtr MakeSample(const char* inFormat, int inWidth, int inHeight, const std::vector<uint8_t>& inBytes,
                              const char* inColorimetry = nullptr) {
    CapsPtr caps(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, inFormat, "width", G_TYPE_INT, inWidth,
                                     "height", G_TYPE_INT, inHeight, "framerate", GST_TYPE_FRACTION, 10, 1, nullptr));
    if (inColorimetry != nullptr) gst_caps_set_simple(caps.get(), "colorimetry", G_TYPE_STRING, inColorimetry, nullptr);
    GstBuffer* buffer = gst_buffer_new_memdup(inBytes.data(), inBytes.size());
    GST_BUFFER_PTS(buffer) = 300 * GST_MSECOND;
    GST_BUFFER_DURATION(buffer) = 100 * GST_MSECOND;
    GstSample* sample = gst_sample_new(buffer, caps.get(), nullptr, nullptr);
    gst_buffer_unref(buffer);
    return SamplePtr(sample);
  }
};

TEST_F(GstGlueTest, FrameSizesFollowDirectShowLayouts) {
  struct Case {
    GUID mSubtype;
    int mWidth, mHeight;
    long mSize;
  };
  // Rows of RGB are whole 32-bit words; YUV planes are packed at the frame width.
  const Case cases[] = {
      {MEDIASUBTYPE_YUY2, 640, 480, 640 * 2 * 480},
      {MEDIASUBTYPE_I420, 640, 480, 640 * 480 + 2 * 320 * 240},
      {MEDIASUBTYPE_NV12, 6, 4, 24 + 6 * 2},
      {MEDIASUBTYPE_YV12, 5, 3, 15 + 2 * 3 * 2},
      {MEDIASUBTYPE_RGB24, 641, 480, 1924 * 480},
      {MEDIASUBTYPE_RGB32, 640, 480, 640 * 4 * 480},
      {MEDIASUBTYPE_RGB565, 3, 2, 8 * 2},
  };
  for (const Case& c : cases) {
    VideoFormat format;
    format.mSubtype = c.mSubtype;
    format.mWidth = c.mWidth;
    format.mHeight = c.mHeight;
    EXPECT_EQ(VideoFrameSize(format), c.mSize) << c.mWidth << "x" << c.mHeight;
  }
}

TEST_F(GstGlueTest, RatesAndIntervalsConvertBothWays) {
  EXPECT_EQ(IntervalOfRate(30, 1), 333333);
  EXPECT_EQ(IntervalOfRate(30000, 1001), 333667);
  EXPECT_EQ(IntervalOfRate(10, 1), 1000000);
  EXPECT_EQ(IntervalOfRate(0, 1), 0);
  const std::pair<int, int> rates[] = {{30, 1}, {25, 1}, {30000, 1001}, {60000, 1001}, {10, 1}};
  for (const auto& [n, d] : rates) {
    int backN = 0;
    int backD = 0;
    RateOfInterval(IntervalOfRate(n, d), backN, backD);
    EXPECT_EQ(std::make_pair(backN, backD), std::make_pair(n, d));
  }
  // 7.5 fps is neither whole nor NTSC: the exact fraction of the interval.
  int n = 0;
  int d = 0;
  RateOfInterval(1333333, n, d);
  EXPECT_EQ(n, 10000000);
  EXPECT_EQ(d, 1333333);
}

TEST_F(GstGlueTest, MediaTypesAndCapsDescribeTheSameFormat) {
  VideoFormat format;
  format.mSubtype = MEDIASUBTYPE_YUY2;
  format.mWidth = 640;
  format.mHeight = 480;
  format.mAvgTimePerFrame = 333333;
  const dshow::CMediaType type = MakeVideoMediaType(format);
  ASSERT_EQ(type.formattype, FORMAT_VideoInfo);
  const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
  EXPECT_EQ(info->bmiHeader.biCompression, 0x32595559u);  // "YUY2"
  EXPECT_EQ(info->bmiHeader.biBitCount, 16);
  EXPECT_EQ(info->bmiHeader.biSizeImage, 614400u);
  EXPECT_EQ(type.lSampleSize, 614400u);

  // The same caps whatever order or spelling this GStreamer writes them in.
  CapsPtr caps = CapsOfVideoFormat(format);
  CapsPtr expected(gst_caps_from_string("video/x-raw, format=(string)YUY2, width=(int)640, height=(int)480, "
                                        "framerate=(fraction)30/1, pixel-aspect-ratio=(fraction)1/1"));
  ASSERT_TRUE(expected);
  EXPECT_TRUE(gst_caps_is_equal(caps.get(), expected.get()));
  VideoFormat back;
  ASSERT_TRUE(VideoFormatOfCaps(caps.get(), back));
  EXPECT_EQ(back.mAvgTimePerFrame, 333333);
  ASSERT_TRUE(VideoFormatOfMediaType(type, back));
  EXPECT_EQ(back.mWidth, 640);
  EXPECT_EQ(back.mHeight, 480);

  // Pixels twice as wide as high: a VIDEOINFOHEADER2 with the picture's 8:3 aspect.
  format.mParNumerator = 2;
  const dshow::CMediaType wide = MakeVideoMediaType(format);
  ASSERT_EQ(wide.formattype, FORMAT_VideoInfo2);
  const auto* info2 = reinterpret_cast<const VIDEOINFOHEADER2*>(wide.pbFormat);
  EXPECT_EQ(info2->dwPictAspectRatioX, 8u);
  EXPECT_EQ(info2->dwPictAspectRatioY, 3u);
  ASSERT_TRUE(VideoFormatOfMediaType(wide, back));
  EXPECT_EQ(back.mParNumerator, 2);
  EXPECT_EQ(back.mParDenominator, 1);

  // MJPG stays encoded: image/jpeg, samples of varying size.
  format = {};
  format.mSubtype = MEDIASUBTYPE_MJPG;
  format.mWidth = 1280;
  format.mHeight = 720;
  caps = CapsOfVideoFormat(format);
  EXPECT_TRUE(gst_structure_has_name(gst_caps_get_structure(caps.get(), 0), "image/jpeg"));
  EXPECT_FALSE(MakeVideoMediaType(format).IsFixedSize());
}

TEST_F(GstGlueTest, MalformedMediaTypesAreRefused) {
  VideoFormat format;
  format.mSubtype = MEDIASUBTYPE_NV12;
  format.mWidth = 64;
  format.mHeight = 48;
  dshow::CMediaType type = MakeVideoMediaType(format);
  VideoFormat back;
  auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type.pbFormat);
  info->bmiHeader.biHeight = -48;
  EXPECT_FALSE(VideoFormatOfMediaType(type, back));
  info->bmiHeader.biHeight = 48;
  info->bmiHeader.biWidth = 1 << 20;
  EXPECT_FALSE(VideoFormatOfMediaType(type, back));
  info->bmiHeader.biWidth = 64;
  type.cbFormat = sizeof(VIDEOINFOHEADER) - 1;
  EXPECT_FALSE(VideoFormatOfMediaType(type, back));

  dshow::CMediaType audio = MakeAudioMediaType({44100, 2});
  AudioFormat sound;
  ASSERT_TRUE(AudioFormatOfMediaType(audio, sound));
  EXPECT_EQ(sound.mRate, 44100);
  auto* wave = reinterpret_cast<WAVEFORMATEX*>(audio.pbFormat);
  EXPECT_EQ(wave->nAvgBytesPerSec, 176400u);
  wave->nBlockAlign = 3;
  EXPECT_FALSE(AudioFormatOfMediaType(audio, sound));
  wave->nBlockAlign = 4;
  wave->nChannels = 0;
  EXPECT_FALSE(AudioFormatOfMediaType(audio, sound));
}

TEST_F(GstGlueTest, CopiedFramesTakeDirectShowsStridesAndRowOrder) {
  // I420 6x2: GStreamer pads the luma rows to 8 bytes and the chroma rows to 4.
  std::vector<uint8_t> bytes(8 * 2 + 4 * 1 * 2, 0xEE);
  for (int x = 0; x < 6; ++x) bytes[x] = static_cast<uint8_t>(x), bytes[8 + x] = static_cast<uint8_t>(10 + x);
  for (int x = 0; x < 3; ++x) bytes[16 + x] = static_cast<uint8_t>(20 + x), bytes[20 + x] = static_cast<uint8_t>(30 + x);
  SamplePtr sample = MakeSample("I420", 6, 2, bytes);
  VideoFormat format;
  format.mSubtype = MEDIASUBTYPE_I420;
  format.mWidth = 6;
  format.mHeight = 2;
  std::vector<uint8_t> out(18, 0);
  ASSERT_EQ(CopyVideoFrame(sample.get(), format, out.data(), static_cast<long>(out.size())), 18);
  EXPECT_EQ(out, (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 10, 11, 12, 13, 14, 15, 20, 21, 22, 30, 31, 32}));
  EXPECT_EQ(CopyVideoFrame(sample.get(), format, out.data(), 17), 0);

  // BGRx 1x3: the top row lands last.
  sample = MakeSample("BGRx", 1, 3, {1, 1, 1, 0, 2, 2, 2, 0, 3, 3, 3, 0});
  format.mSubtype = MEDIASUBTYPE_RGB32;
  format.mWidth = 1;
  format.mHeight = 3;
  out.assign(12, 0);
  ASSERT_EQ(CopyVideoFrame(sample.get(), format, out.data(), 12), 12);
  EXPECT_EQ(out, (std::vector<uint8_t>{3, 3, 3, 0, 2, 2, 2, 0, 1, 1, 1, 0}));

  // A frame of another size than the connection's is not copied.
  format.mHeight = 2;
  EXPECT_EQ(CopyVideoFrame(sample.get(), format, out.data(), 12), 0);

  REFERENCE_TIME start = 0;
  REFERENCE_TIME duration = 0;
  ASSERT_TRUE(SampleTimes(sample.get(), start, duration));
  EXPECT_EQ(start, 3000000);
  EXPECT_EQ(duration, 1000000);
}

// A decoder of JPEG hands out full-range YUV ("1:4:0:0": range 0-255, BT.601 matrix); YUV in a
// DirectShow type is at studio levels: luma 16 + round(v x 219 / 255), chroma 128 + round((v - 128)
// x 224 / 255). Studio-range and RGB frames are copied as they are.
TEST_F(GstGlueTest, FullRangeYuvIsCopiedAtStudioLevels) {
  struct Case {
    const char* mGstFormat;
    GUID mSubtype;
    int mWidth, mHeight;
    const char* mColorimetry;
    std::vector<uint8_t> mIn, mOut;
  } cases[] = {
      // Y U Y V: 0 -> 16 / 16, 255 -> 235 / 240, 128 -> 126 / 128, 64 -> 71 / 72.
      {"YUY2", MEDIASUBTYPE_YUY2, 4, 1, "1:4:0:0", {0, 0, 255, 255, 128, 128, 64, 64}, {16, 16, 235, 240, 126, 128, 71, 72}},
      // U Y V Y: the luma is every second byte.
      {"UYVY", MEDIASUBTYPE_UYVY, 2, 1, "1:4:0:0", {0, 255, 255, 64}, {16, 235, 240, 71}},
      // I420 2x2 (every row padded to 4 bytes): the first plane is luma, the others chroma.
      {"I420", MEDIASUBTYPE_I420, 2, 2, "1:4:0:0",
       {0, 255, 0xEE, 0xEE, 128, 64, 0xEE, 0xEE, 0, 0xEE, 0xEE, 0xEE, 255, 0xEE, 0xEE, 0xEE},
       {16, 235, 126, 71, 16, 240}},
      // The same bytes at studio range, or as RGB, stay.
      {"YUY2", MEDIASUBTYPE_YUY2, 4, 1, "2:4:0:0", {0, 0, 255, 255, 128, 128, 64, 64}, {0, 0, 255, 255, 128, 128, 64, 64}},
      {"BGRx", MEDIASUBTYPE_RGB32, 1, 1, "1:1:0:0", {0, 64, 255, 0}, {0, 64, 255, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mGstFormat) + " " + c.mColorimetry);
    SamplePtr sample = MakeSample(c.mGstFormat, c.mWidth, c.mHeight, c.mIn, c.mColorimetry);
    VideoFormat format;
    format.mSubtype = c.mSubtype;
    format.mWidth = c.mWidth;
    format.mHeight = c.mHeight;
    std::vector<uint8_t> out(c.mOut.size(), 0xCC);
    ASSERT_EQ(CopyVideoFrame(sample.get(), format, out.data(), static_cast<long>(out.size())), long(c.mOut.size()));
    EXPECT_EQ(out, c.mOut);
  }
}

TEST_F(GstGlueTest, BusMessagesBecomeGraphEvents) {
  GError* error = g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NOT_FOUND, "gone");
  MessagePtr message(gst_message_new_error(nullptr, error, nullptr));
  g_error_free(error);
  BusEvent event;
  ASSERT_TRUE(BusEventOf(message.get(), event));
  EXPECT_EQ(event.mKind, BusEvent::Kind::Error);
  EXPECT_EQ(event.mResult, com::HRESULT_FROM_WIN32(com::ERROR_FILE_NOT_FOUND));
  long code = 0;
  intptr_t param = 0;
  ASSERT_TRUE(GraphEventOf(event, code, param));
  EXPECT_EQ(code, dshow::EC_ERRORABORT);
  EXPECT_EQ(param, event.mResult);

  message.reset(gst_message_new_duration_changed(nullptr));
  ASSERT_TRUE(BusEventOf(message.get(), event));
  ASSERT_TRUE(GraphEventOf(event, code, param));
  EXPECT_EQ(code, dshow::EC_LENGTH_CHANGED);
  message.reset(gst_message_new_eos(nullptr));
  ASSERT_TRUE(BusEventOf(message.get(), event));
  EXPECT_FALSE(GraphEventOf(event, code, param));
}

TEST_F(GstGlueTest, PumpHandsEveryEventOverUntilStopped) {
  ElementPtr pipeline(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr))));
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<BusEvent::Kind> kinds;
  GstBusPump pump(pipeline.get(), [&](const BusEvent& inEvent) {
    std::lock_guard lock(mutex);
    kinds.push_back(inEvent.mKind);
    changed.notify_all();
  });
  gst_element_post_message(pipeline.get(), gst_message_new_eos(GST_OBJECT(pipeline.get())));
  gst_element_post_message(pipeline.get(), gst_message_new_buffering(GST_OBJECT(pipeline.get()), 40));
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return kinds.size() == 2; }));
  }
  pump.Stop();
  // Stopped, it takes nothing more off the bus: what is posted now is still there to be popped.
  gst_element_post_message(pipeline.get(), gst_message_new_eos(GST_OBJECT(pipeline.get())));
  GstBus* bus = gst_element_get_bus(pipeline.get());
  GstMessage* left = gst_bus_pop_filtered(bus, GST_MESSAGE_EOS);
  EXPECT_NE(left, nullptr);
  if (left != nullptr) gst_message_unref(left);
  gst_object_unref(bus);
  std::lock_guard lock(mutex);
  EXPECT_EQ(kinds, (std::vector<BusEvent::Kind>{BusEvent::Kind::EndOfStream, BusEvent::Kind::Buffering}));
}


// Elements added to a pipeline go with it: the caller's reference is then the only one left, and
// with it the element ends (an element kept alive held its last frame and its buffer pool).
TEST_F(GstGlueTest, AddedElementsEndWithTheirPipeline) {
  ElementPtr source = MakeElement("fakesrc");
  ElementPtr sink = MakeElement("fakesink");
  ASSERT_TRUE(source && sink);
  bool sinkEnded = false;
  g_object_weak_ref(G_OBJECT(sink.get()), [](gpointer inEnded, GObject*) { *static_cast<bool*>(inEnded) = true; },
                    &sinkEnded);
  {
    ElementPtr pipeline(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr))));
    ASSERT_TRUE(AddAndLink(GST_BIN(pipeline.get()), {source.get(), sink.get()}));
    EXPECT_EQ(GST_OBJECT_PARENT(sink.get()), GST_OBJECT(pipeline.get()));
    EXPECT_EQ(GST_OBJECT_REFCOUNT_VALUE(sink.get()), 2);  // the caller's and the pipeline's
  }
  EXPECT_EQ(GST_OBJECT_REFCOUNT_VALUE(source.get()), 1);
  EXPECT_EQ(GST_OBJECT_REFCOUNT_VALUE(sink.get()), 1);
  sink.reset();
  EXPECT_TRUE(sinkEnded);
}

}  // namespace
}  // namespace platform::gst
