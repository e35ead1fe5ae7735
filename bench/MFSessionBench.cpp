// The media session playing a 1280x720, 30 fps movie at real time to a counting sink that asks for
// frames as the clock presents them, against uridecodebin ! fakesink sync=true on the same file:
// the CPU time of the process over the whole play, as a ratio (goal: within 1.3x). Two counting
// sinks: one that takes every uncompressed type (it gets RGB32, the first of the session's offers,
// since the JPEG decoder's I420 is not among them) and one that takes NV12 only.
//
// The movie (Motion JPEG in Matroska) is written once per run from the pedestrian movie of the test
// data, scaled to 1280x720 at 30 fps (a test pattern, which decodes unlike real pictures, when
// the test data is missing); VEK_BENCH_SESSION_SECONDS sets its length (default 3 s), and
// VEK_BENCH_SESSION_MOVIE names another movie to play instead.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "bench/support/BenchRatio.h"
#include "platform/gst/GstRuntime.h"
#include "platform/mf/session/MfSessionApi.h"
#include "tests/platform/mf/session/SessionTestSupport.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/support/TestData.h"

namespace {

using namespace mfsession;

constexpr double kGoal = 1.3;

double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

int Seconds() {
  const char* text = std::getenv("VEK_BENCH_SESSION_SECONDS");
  const int seconds = text != nullptr ? std::atoi(text) : 3;
  return seconds > 0 ? seconds : 3;
}

// The movie, written on first use.
const std::string& Movie() {
  static vek::testing::ScopedTempFolder folder;
  static const std::string path = []() -> std::string {
    if (const char* given = std::getenv("VEK_BENCH_SESSION_MOVIE")) return given;
    const std::string file = folder.Path() + "/bench-720p.mkv";
    const auto pedestrians = vek::testing::FindTestData(vek::testing::data::kPedestrians);
    // The pedestrian movie has 10 frames a second: its first frames, each shown three times.
    const std::string input = pedestrians ? "filesrc location=\"" + pedestrians->string() +
                                                "\" ! decodebin ! identity eos-after=" + std::to_string(10 * Seconds()) +
                                                " ! videoconvert ! videoscale ! videorate"
                                          : "videotestsrc num-buffers=" + std::to_string(30 * Seconds()) + " pattern=smpte";
    const std::string description = input + " ! video/x-raw,format=I420,width=1280,height=720,framerate=30/1 ! "
                                            "jpegenc ! matroskamux ! filesink location=" + file;
    if (!pedestrians) vek::bench::AddNote("the pedestrian movie is missing: a test pattern is played instead");
    return RunPipeline(description) ? file : std::string();
  }();
  return path;
}

struct Cpu {
  double mSeconds = 0;
  long mFrames = 0;  // for the reference: plays
  long mPlays = 0;
};
Cpu gAny;
Cpu gPlanar;
Cpu gReference;

// Opens, plays to the end and closes; the frames the sink was given.
long PlaySession(const std::vector<GUID>& inAccepts) {
  ComPtr<IMFMediaSession> session;
  if (FAILED(MFCreateMediaSession(nullptr, session.ReleaseAndGetAddressOf()))) return -1;
  auto events = ComPtr<SessionEvents>::Adopt(new SessionEvents(session.Get()));
  session->BeginGetEvent(events.Get(), nullptr);
  ComPtr<IMFMediaSource> source;
  ComPtr<IMFPresentationDescriptor> descriptor;
  if (FAILED(OpenSource(Movie(), source, descriptor))) return -1;
  auto sink = ComPtr<ScriptedMediaSink>::Adopt(new ScriptedMediaSink({inAccepts, 4, true}));
  auto stream = sink->AddStream(0);
  auto topology =
      MakeTopology(source.Get(), descriptor.Get(), {{0, ComPtr<IUnknown>(static_cast<IMFStreamSink*>(stream.Get()))}});
  long frames = -1;
  PROPVARIANT current;
  PropVariantInit(&current);
  if (SUCCEEDED(session->SetTopology(0, topology.Get())) && events->WaitFor(MESessionTopologyStatus) >= 0 &&
      SUCCEEDED(session->Start(&GUID_NULL, &current)) && events->WaitFor(MESessionEnded, 0, std::chrono::minutes(5)) >= 0)
    frames = stream->Presented();
  session->Close();
  events->WaitFor(MESessionClosed);
  session->Shutdown();
  sink->Shutdown();
  source->Shutdown();
  return frames;
}

void RunSession(benchmark::State& ioState, const std::vector<GUID>& inAccepts, Cpu& outCpu) {
  if (Movie().empty()) {
    ioState.SkipWithError("GStreamer could not write the movie");
    return;
  }
  vek::testing::ScopedMachineRoot root;
  PlaySession(inAccepts);  // plug-ins loaded before anything is measured
  for (auto _ : ioState) {
    const double began = ProcessCpuSeconds();
    const long frames = PlaySession(inAccepts);
    outCpu.mSeconds += ProcessCpuSeconds() - began;
    if (frames < 0) {
      ioState.SkipWithError("the movie did not play");
      return;
    }
    outCpu.mFrames += frames;
    ++outCpu.mPlays;
  }
  ioState.counters["cpu_s"] = outCpu.mSeconds / static_cast<double>(ioState.iterations());
  ioState.counters["frames"] = static_cast<double>(outCpu.mFrames) / static_cast<double>(ioState.iterations());
}

void BM_SessionToSinkOfAnyType(benchmark::State& ioState) { RunSession(ioState, {}, gAny); }
void BM_SessionToNV12Sink(benchmark::State& ioState) { RunSession(ioState, {MFVideoFormat_NV12}, gPlanar); }

void OnPadAdded(GstElement*, GstPad* inPad, gpointer inSink) {
  platform::gst::ObjectPtr<GstPad> sinkPad(gst_element_get_static_pad(GST_ELEMENT(inSink), "sink"));
  if (!gst_pad_is_linked(sinkPad.get())) gst_pad_link(inPad, sinkPad.get());
}

bool PlayReference() {
  namespace gst = platform::gst;
  gchar* uri = gst_filename_to_uri(Movie().c_str(), nullptr);
  gst::ElementPtr pipeline(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr))));
  gst::ElementPtr decoder = gst::MakeElement("uridecodebin");
  gst::ElementPtr sink = gst::MakeElement("fakesink");
  g_object_set(decoder.get(), "uri", uri, nullptr);
  g_free(uri);
  g_object_set(sink.get(), "sync", TRUE, nullptr);
  gst_bin_add_many(GST_BIN(pipeline.get()), decoder.get(), sink.get(), nullptr);
  g_signal_connect(decoder.get(), "pad-added", G_CALLBACK(OnPadAdded), sink.get());
  gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
  gst::ObjectPtr<GstBus> bus(gst_element_get_bus(pipeline.get()));
  gst::MessagePtr message(gst_bus_timed_pop_filtered(bus.get(), 300 * GST_SECOND,
                                                     static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
  gst_element_set_state(pipeline.get(), GST_STATE_NULL);
  return message && GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_EOS;
}

void BM_UriDecodeBinToFakeSinkSync(benchmark::State& ioState) {
  if (Movie().empty() || !platform::gst::EnsureInitialised()) {
    ioState.SkipWithError("GStreamer could not write the movie");
    return;
  }
  PlayReference();
  for (auto _ : ioState) {
    const double began = ProcessCpuSeconds();
    if (!PlayReference()) {
      ioState.SkipWithError("the movie did not play");
      return;
    }
    gReference.mSeconds += ProcessCpuSeconds() - began;
    ++gReference.mFrames;  // plays
  }
  ioState.counters["cpu_s"] = gReference.mSeconds / static_cast<double>(ioState.iterations());

  for (const auto& [name, ours] : {std::pair<const char*, const Cpu*>{"any type (RGB32)", &gAny},
                                   std::pair<const char*, const Cpu*>{"NV12", &gPlanar}}) {
    if (ours->mPlays <= 0 || gReference.mFrames <= 0) continue;
    // CPU per play of the whole movie.
    const double ratio = (ours->mSeconds / static_cast<double>(ours->mPlays)) /
                         (gReference.mSeconds / static_cast<double>(gReference.mFrames));
    char note[200];
    std::snprintf(note, sizeof note, "CPU session to a sink of %s / uridecodebin ! fakesink sync=true = %.3f (goal <= %.2f: %s)",
                  name, ratio, kGoal, ratio <= kGoal ? "met" : "not met");
    vek::bench::AddNote(note);
  }
}

}  // namespace

BENCHMARK(BM_SessionToSinkOfAnyType)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SessionToNV12Sink)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_UriDecodeBinToFakeSinkSync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

VEK_BENCH_MAIN()
