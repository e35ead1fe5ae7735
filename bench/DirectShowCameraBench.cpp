// A 1280x720 YUY2 test-pattern camera at 30 frames a second read through the DirectShow source by
// a consumer as the service reads it (woken by the frame callback, then ReadViews), against the
// same test-pattern pipeline read directly from an appsink. Two measures each: the time per frame
// read (33.3 ms at 30 fps; the counter "fps" gives the rate) and, as manual time, the latency from
// a frame's time stamp to its read.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "bench/support/BenchRatio.h"
#include "platform/devices/DeviceRecords.h"
#include "platform/dshow/DeviceEnumeration.h"
#include "platform/dshow/FilterGraphImpl.h"
#include "platform/dshow/filters/MediaFilters.h"
#include "platform/gst/GstRuntime.h"
#include "tests/support/ScopedMachineRoot.h"
#include "unit_webcam_service/win/DirectShowSource.h"

// After the platform's own TRUE and FALSE.
#include <gst/app/gstappsink.h>

namespace {

namespace gst = platform::gst;
using Source = lumora::DirectShowSource<platform::dshow::CBaseVideoRenderer>;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// The capture record the installed handler file makes for "capture://Bench Camera".
const char kCameraRecords[] =
    "[{\"frame-source\" = \"DirectShow\", \"initial-renderers\" = 1, \"config\" = ["
    " {\"operation\" = \"adddevice\", \"device\" = {\"category\" = \"VideoCaptureSource\", \"alias\" = \"camera\","
    "   \"search\" = \"Bench Camera\"}},"
    " {\"operation\" = \"renderpin\", \"pin\" = {\"filter\" = \"camera\"}}]}]";

class Consumer {
public:
  void OnFrame() {
    std::lock_guard lock(mMutex);
    ++mFrames;
    mChanged.notify_all();
  }
  // Waits for a frame after inSeen; false after 5 s without one.
  bool WaitBeyond(long inSeen) {
    std::unique_lock lock(mMutex);
    return mChanged.wait_for(lock, std::chrono::seconds(5), [&] { return mFrames > inSeen; });
  }
  long Frames() {
    std::lock_guard lock(mMutex);
    return mFrames;
  }

private:
  std::mutex mMutex;
  std::condition_variable mChanged;
  long mFrames = 0;
};

// The camera opened once through the source, running at rate 1.
struct SourceCamera {
  SourceCamera() {
    platform::devices::DeviceRecord record = platform::devices::MakeTestPatternRecord(
        "bench-camera", "Bench Camera", "smpte", {{"YUY2", kWidth, kHeight, 30, 1}});
    platform::devices::WriteDeviceRecord(record);
    platform::dshow::RegisterFilterGraph();
    platform::dshow::RegisterSystemDeviceEnum();
    platform::dshow::RegisterMediaFilters();
    vek::Variant records;
    records.FromText(kCameraRecords, nullptr);
    source = std::make_unique<Source>(lumora::SourceURI(vek::Path(vek::MBString("capture://Bench Camera")), records));
    source->SetFrameCallback(vek::NewMemberCallback(&consumer, &Consumer::OnFrame));
    for (int i = 0; i < 1000 && source->GetState() != lumora::kSourceRunning &&
                    source->GetState() != lumora::kSourceFailed;
         ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ready = source->GetState() == lumora::kSourceRunning;
    if (ready) source->SetRate(1.0);
  }
  ~SourceCamera() {
    source->SetFrameCallback(nullptr);
    source.reset();
  }

  // Reads the next new frame; its latency in seconds, or a negative number when none came.
  double ReadNext() {
    if (!consumer.WaitBeyond(seen)) return -1.0;
    seen = consumer.Frames();
    std::vector<vek::gfx::Image> views;
    if (source->ReadViews(views) < 0 || views.empty() || views[0].GetWidth() != uint32_t(kWidth)) {
      source->ReleaseFrame();
      return -1.0;
    }
    lumora::FrameStatistics statistics;
    source->GetMovieInfo(statistics);
    source->ReleaseFrame();
    return double(statistics.mStreamTimeAtRead) / 1e7 - statistics.mReadSlotTime.GetSeconds();
  }

  vek::testing::ScopedMachineRoot root;
  Consumer consumer;
  std::unique_ptr<Source> source;
  long seen = 0;
  bool ready = false;
};

// The same test pattern, live at 30 fps, pulled straight from an appsink.
struct AppSinkCamera {
  AppSinkCamera() {
    if (!gst::EnsureInitialised()) return;
    pipeline.reset(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr))));
    gst::ElementPtr source = gst::MakeElement("videotestsrc");
    gst::ElementPtr filter = gst::MakeElement("capsfilter");
    sink = gst::MakeElement("appsink");
    if (!source || !filter || !sink) return;
    gst::CapsPtr caps(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "YUY2", "width", G_TYPE_INT, kWidth,
                                          "height", G_TYPE_INT, kHeight, "framerate", GST_TYPE_FRACTION, 30, 1,
                                          nullptr));
    g_object_set(source.get(), "is-live", TRUE, "pattern", 0, nullptr);
    g_object_set(filter.get(), "caps", caps.get(), nullptr);
    g_object_set(sink.get(), "max-buffers", 2, "drop", TRUE, "sync", FALSE, nullptr);
    if (!gst::AddAndLink(GST_BIN(pipeline.get()), {source.get(), filter.get(), sink.get()})) return;
    ready = gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
  }
  ~AppSinkCamera() {
    if (pipeline) gst_element_set_state(pipeline.get(), GST_STATE_NULL);
  }

  double ReadNext() {
    GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink.get()), 5 * GST_SECOND);
    if (sample == nullptr) return -1.0;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    double latency = -1.0;
    if (buffer != nullptr && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      benchmark::DoNotOptimize(map.data[map.size / 2]);
      gst_buffer_unmap(buffer, &map);
      GstClock* clock = gst_element_get_clock(pipeline.get());
      if (clock != nullptr) {
        const GstClockTime now = gst_clock_get_time(clock) - gst_element_get_base_time(pipeline.get());
        latency = (double(now) - double(GST_BUFFER_PTS(buffer))) / 1e9;
        gst_object_unref(clock);
      }
    }
    gst_sample_unref(sample);
    return latency;
  }

  gst::ElementPtr pipeline;
  gst::ElementPtr sink;
  bool ready = false;
};

template <class Camera>
Camera& TheCamera() {
  static Camera camera;
  return camera;
}

template <class Camera>
void FrameTime(benchmark::State& ioState) {
  Camera& camera = TheCamera<Camera>();
  if (!camera.ready) {
    ioState.SkipWithError("the camera did not open");
    return;
  }
  camera.ReadNext();  // in step with the camera's frames
  for (auto _ : ioState) {
    if (camera.ReadNext() < -0.5) {
      ioState.SkipWithError("no frame within 5 s");
      return;
    }
  }
  ioState.counters["fps"] = benchmark::Counter(double(ioState.iterations()), benchmark::Counter::kIsRate);
}

template <class Camera>
void Latency(benchmark::State& ioState) {
  Camera& camera = TheCamera<Camera>();
  if (!camera.ready) {
    ioState.SkipWithError("the camera did not open");
    return;
  }
  for (auto _ : ioState) {
    const double latency = camera.ReadNext();
    if (latency < -0.5) {
      ioState.SkipWithError("no frame within 5 s");
      return;
    }
    ioState.SetIterationTime(std::max(latency, 1e-9));
  }
}

BENCHMARK(FrameTime<SourceCamera>)->Name("BM_Ours_CameraFrameTime")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FrameTime<AppSinkCamera>)->Name("BM_AppSink_CameraFrameTime")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Latency<SourceCamera>)->Name("BM_Ours_CameraLatency")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(45);
BENCHMARK(Latency<AppSinkCamera>)->Name("BM_AppSink_CameraLatency")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(45);

}  // namespace

int main(int argc, char** argv) {
  // The camera runs at 30 fps: the time per frame read matches the direct pipeline's within
  // 30 +/- 0.5 fps, and the latency stays within 1.5 times the direct pipeline's.
  vek::bench::AddRatio("BM_Ours_CameraFrameTime/real_time", "BM_AppSink_CameraFrameTime/real_time", 30.0 / 29.5);
  vek::bench::AddRatio("BM_Ours_CameraLatency/iterations:45/manual_time",
                       "BM_AppSink_CameraLatency/iterations:45/manual_time", 1.5,
                       "ours copies each frame from the pipeline's buffer into a buffer of the renderer's allocator "
                       "(about 0.2 ms at 720p) before the reader can see it, as a capture pin fills its peer's "
                       "buffers; the appsink's reader maps the pipeline's own buffer");
  return vek::bench::RunWithRatios(argc, argv);
}
