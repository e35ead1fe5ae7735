// The GStreamer filters in graphs. The pedestrian movie (768x576, 10 fps) through the movie file
// source to a counting renderer, against uridecodebin ! fakesink on the same file (goal: within
// 1.2x); and a 1280x720 YUY2 test-pattern device at 30 fps through the capture filter, reported as
// the process's CPU time per frame.
//
// A whole-movie iteration takes a second or so: by default both sides stop after the first
// VEK_BENCH_MOVIE_FRAMES frames (100); set it to 0 for the whole movie. VEK_BENCH_CAPTURE_FRAMES
// (default 30) frames are captured per iteration.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

#include "bench/support/BenchRatio.h"
#include "platform/com/ComPtr.h"
#include "platform/devices/DeviceRecords.h"
#include "platform/dshow/CBaseVideoRenderer.h"
#include "platform/dshow/FilterGraphImpl.h"
#include "platform/dshow/MediaType.h"
#include "platform/dshow/filters/MediaFilters.h"
#include "platform/gst/GstCaps.h"
#include "platform/gst/GstRuntime.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/TestData.h"

namespace {

using namespace platform::dshow;
using platform::com::ComPtr;

int EnvCount(const char* inName, int inDefault) {
  const char* text = std::getenv(inName);
  return text != nullptr ? std::atoi(text) : inDefault;
}

// Takes any video and counts what it is given.
class CountingRenderer : public CBaseVideoRenderer {
public:
  CountingRenderer() : CBaseVideoRenderer(MakeGuid("6F1D5C2A-3B4E-4A7C-9E21-7D0B8A4C5E11"), "Counting renderer", nullptr, nullptr) {}
  HRESULT CheckMediaType(const CMediaType* inType) override {
    return *inType->Type() == platform::ks::MEDIATYPE_Video ? S_OK : E_FAIL;
  }
  HRESULT DoRenderSample(IMediaSample*) override {
    std::lock_guard lock(mMutex);
    ++mCount;
    mChanged.notify_all();
    return S_OK;
  }
  bool WaitFor(long inCount) {
    std::unique_lock lock(mMutex);
    return mChanged.wait_for(lock, std::chrono::seconds(60), [&] { return mCount >= inCount; });
  }
  long Count() {
    std::lock_guard lock(mMutex);
    return mCount;
  }

private:
  std::mutex mMutex;
  std::condition_variable mChanged;
  long mCount = 0;
};

struct Graph {
  ComPtr<IGraphBuilder> mBuilder;
  ComPtr<IMediaControl> mControl;
  ComPtr<IMediaEvent> mEvents;
  ComPtr<IMediaSeeking> mSeeking;
  CountingRenderer* mRenderer = nullptr;
  ComPtr<IBaseFilter> mRendererHold;

  bool Make(bool inClock) {
    if (platform::com::CoCreateInstanceAs(CLSID_FilterGraph, mBuilder.ReleaseAndGetAddressOf()) != S_OK) return false;
    mBuilder.As(mControl);
    mBuilder.As(mEvents);
    mBuilder.As(mSeeking);
    if (!inClock) {
      ComPtr<IMediaFilter> filter;
      mBuilder.As(filter);
      filter->SetSyncSource(nullptr);
    }
    mRenderer = new CountingRenderer;
    mRendererHold = ComPtr<IBaseFilter>(static_cast<IBaseFilter*>(mRenderer));
    return mBuilder->AddFilter(mRenderer, u"Renderer") == S_OK;
  }
  bool Connect(IBaseFilter* inSource, const char16_t* inPin) {
    if (mBuilder->AddFilter(inSource, u"Source") != S_OK) return false;
    ComPtr<IPin> output;
    ComPtr<IPin> input;
    inSource->FindPin(inPin, output.ReleaseAndGetAddressOf());
    mRenderer->FindPin(u"In", input.ReleaseAndGetAddressOf());
    if (!output || !input || mBuilder->Connect(output.Get(), input.Get()) != S_OK) return false;
    AM_MEDIA_TYPE type{};
    if (input->ConnectionMediaType(&type) == S_OK) {
      const platform::gst::VideoFormatEntry* entry = platform::gst::FindVideoFormat(type.subtype);
      mConnectedFormat = entry != nullptr && entry->mGstName != nullptr ? entry->mGstName : "";
      FreeMediaType(type);
    }
    return true;
  }
  std::string mConnectedFormat;  // GStreamer's name of the raw format the renderer was given
};

std::u16string Wide(const std::string& inText) { return std::u16string(inText.begin(), inText.end()); }

// Opens the movie once, untimed: GStreamer's start and the first loading of the demuxer and
// decoder plug-ins are paid before either side is measured.
void WarmUp(const std::string& inMovie) {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterFilterGraph();
  RegisterMediaFilters();
  ComPtr<IFileSourceFilter> file;
  if (platform::com::CoCreateInstanceAs(CLSID_GstFileSource, file.ReleaseAndGetAddressOf()) == S_OK)
    file->Load(Wide(inMovie).c_str(), nullptr);
}

// Opens the movie through the file source into a new graph joined to a counting renderer.
bool OpenMovie(Graph& ioGraph, const std::string& inMovie) {
  ComPtr<IBaseFilter> source;
  ComPtr<IFileSourceFilter> file;
  return ioGraph.Make(false) &&
         platform::com::CoCreateInstanceAs(CLSID_GstFileSource, file.ReleaseAndGetAddressOf()) == S_OK &&
         file->Load(Wide(inMovie).c_str(), nullptr) == S_OK && file.As(source) == S_OK &&
         ioGraph.Connect(source.Get(), u"Video");
}

// The raw format our source hands the renderer, which its pipeline converts the decoder's
// frames to; empty when the movie does not open.
const std::string& ConnectedFormat(const std::string& inMovie) {
  static const std::string format = [&] {
    RegisterFilterGraph();
    RegisterMediaFilters();
    Graph graph;
    return OpenMovie(graph, inMovie) ? graph.mConnectedFormat : std::string();
  }();
  return format;
}

void BM_MovieThroughFileSource(benchmark::State& ioState) {
  const auto movie = vek::testing::FindTestData(vek::testing::data::kPedestrians);
  if (!movie) {
    ioState.SkipWithError("the pedestrian movie is missing (scripts/install-deps)");
    return;
  }
  RegisterFilterGraph();
  RegisterMediaFilters();
  const int limit = EnvCount("VEK_BENCH_MOVIE_FRAMES", 100);
  WarmUp(movie->string());
  long frames = 0;
  for (auto _ : ioState) {
    Graph graph;
    if (!OpenMovie(graph, movie->string())) {
      ioState.SkipWithError("the movie does not play");
      return;
    }
    if (limit > 0) {
      const GUID format = TIME_FORMAT_FRAME;
      graph.mSeeking->SetTimeFormat(&format);
      LONGLONG start = 0;
      LONGLONG stop = limit;
      graph.mSeeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning);
    }
    graph.mControl->Run();
    long code = 0;
    graph.mEvents->WaitForCompletion(120000, &code);
    frames = graph.mRenderer->Count();
    graph.mControl->Stop();
  }
  ioState.counters["frames"] = static_cast<double>(frames);
}
BENCHMARK(BM_MovieThroughFileSource)->Unit(benchmark::kMillisecond)->UseRealTime();

void OnPadAdded(GstElement*, GstPad* inPad, gpointer inSink) {
  platform::gst::ObjectPtr<GstPad> sinkPad(gst_element_get_static_pad(GST_ELEMENT(inSink), "sink"));
  if (!gst_pad_is_linked(sinkPad.get())) gst_pad_link(inPad, sinkPad.get());
}

void BM_UriDecodeBinConvertToFakeSink(benchmark::State& ioState) {
  const auto movie = vek::testing::FindTestData(vek::testing::data::kPedestrians);
  if (!movie || !platform::gst::EnsureInitialised()) {
    ioState.SkipWithError("the pedestrian movie or GStreamer is missing");
    return;
  }
  const int limit = EnvCount("VEK_BENCH_MOVIE_FRAMES", 100);
  WarmUp(movie->string());
  const std::string& format = ConnectedFormat(movie->string());
  if (format.empty()) {
    ioState.SkipWithError("the movie does not play through the file source");
    return;
  }
  gchar* uri = gst_filename_to_uri(movie->c_str(), nullptr);
  for (auto _ : ioState) {
    platform::gst::ElementPtr pipeline(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr))));
    platform::gst::ElementPtr decoder = platform::gst::MakeElement("uridecodebin");
    // The same conversion our source's pipeline makes for the renderer.
    platform::gst::ElementPtr convert = platform::gst::MakeElement("videoconvert");
    platform::gst::ElementPtr filter = platform::gst::MakeElement("capsfilter");
    platform::gst::ElementPtr sink = platform::gst::MakeElement("fakesink");
    g_object_set(decoder.get(), "uri", uri, nullptr);
    platform::gst::CapsPtr caps(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, format.c_str(), nullptr));
    g_object_set(filter.get(), "caps", caps.get(), nullptr);
    g_object_set(sink.get(), "sync", FALSE, nullptr);
    gst_bin_add_many(GST_BIN(pipeline.get()), decoder.get(), convert.get(), filter.get(), sink.get(), nullptr);
    gst_element_link_many(convert.get(), filter.get(), sink.get(), nullptr);
    g_signal_connect(decoder.get(), "pad-added", G_CALLBACK(OnPadAdded), convert.get());
    platform::gst::SetStateAndWait(pipeline.get(), GST_STATE_PAUSED, 30000);
    if (limit > 0)
      gst_element_seek(pipeline.get(), 1.0, GST_FORMAT_TIME,
                       static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), GST_SEEK_TYPE_SET, 0,
                       GST_SEEK_TYPE_SET, static_cast<gint64>(limit) * 100 * GST_MSECOND);
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    platform::gst::ObjectPtr<GstBus> bus(gst_element_get_bus(pipeline.get()));
    platform::gst::MessagePtr message(gst_bus_timed_pop_filtered(
        bus.get(), 120 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
  }
  g_free(uri);
}
BENCHMARK(BM_UriDecodeBinConvertToFakeSink)->Unit(benchmark::kMillisecond)->UseRealTime();

double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void BM_TestPatternCapture720p(benchmark::State& ioState) {
  vek::testing::ScopedMachineRoot root;
  RegisterSystemDeviceEnum();
  RegisterFilterGraph();
  RegisterMediaFilters();
  platform::devices::DeviceRecord record =
      platform::devices::MakeTestPatternRecord("bench-camera", "Bench Camera", "smpte", {{"YUY2", 1280, 720, 30, 1}});
  if (platform::devices::WriteDeviceRecord(record) != 0) {
    ioState.SkipWithError("no device record");
    return;
  }
  const int frames = std::max(1, EnvCount("VEK_BENCH_CAPTURE_FRAMES", 30));
  double cpu = 0.0;
  long captured = 0;
  for (auto _ : ioState) {
    Graph graph;
    ComPtr<ICreateDevEnum> devices;
    ComPtr<IEnumMoniker> monikers;
    ComPtr<IMoniker> moniker;
    ComPtr<IBaseFilter> camera;
    if (!graph.Make(true) ||
        platform::com::CoCreateInstanceAs(CLSID_SystemDeviceEnum, devices.ReleaseAndGetAddressOf()) != S_OK ||
        devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.ReleaseAndGetAddressOf(), 0) != S_OK ||
        monikers->Next(1, moniker.ReleaseAndGetAddressOf(), nullptr) != S_OK ||
        moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, camera.ReleaseAndGetVoidAddress()) != S_OK ||
        !graph.Connect(camera.Get(), u"Capture")) {
      ioState.SkipWithError("the test-pattern camera does not open");
      return;
    }
    graph.mControl->Run();
    // Measured from the first frame on, so that starting the pipeline is not counted.
    graph.mRenderer->WaitFor(1);
    const double began = ProcessCpuSeconds();
    const long first = graph.mRenderer->Count();
    graph.mRenderer->WaitFor(first + frames);
    cpu += ProcessCpuSeconds() - began;
    captured += graph.mRenderer->Count() - first;
    graph.mControl->Stop();
  }
  if (captured > 0) {
    const double perFrame = cpu * 1e3 / static_cast<double>(captured);
    ioState.counters["cpu_ms_per_frame"] = perFrame;
    char note[160];
    std::snprintf(note, sizeof note, "1280x720 YUY2 test pattern at 30 fps: %.3f ms of CPU per frame (%ld frames)",
                  perFrame, captured);
    vek::bench::AddNote(note);
  }
}
BENCHMARK(BM_TestPatternCapture720p)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  vek::bench::AddRatio("BM_MovieThroughFileSource/real_time", "BM_UriDecodeBinConvertToFakeSink/real_time", 1.2,
                       "ours also copies each frame into a sample from the renderer's allocator, as a pin delivers "
                       "into its peer's buffers; fakesink takes the converter's buffers as they are");
  return vek::bench::RunWithRatios(argc, argv);
}
