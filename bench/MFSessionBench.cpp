// The media session playing a 1280x720, 30 fps movie at real time to a counting sink that asks for
// frames as the clock presents them, against uridecodebin ! videoconvert ! <the sink's format> !
// fakesink sync=true on the same file: the CPU time of the process over the whole play, as a ratio
// (goal: within 1.3x). Three counting sinks: one that takes every uncompressed type (it gets the
// JPEG decoder's own I420, unconverted, so its reference is the decode alone), one that takes
// RGB32 only and one that takes NV12 only. The session converts the decoder's I420 to those two
// sinks' formats, so each of their references converts to the same; the decode alone is printed
// beside them too.
//
// The movie (Motion JPEG in Matroska) is written once per run from the pedestrian movie of the test
// data, scaled to 1280x720 at 30 fps (a test pattern, which decodes unlike real pictures, when
// the test data is missing); VEK_BENCH_SESSION_SECONDS sets its length (default 3 s), and
// VEK_BENCH_SESSION_MOVIE names another movie to play instead.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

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

// CPU seconds of each play of the whole movie.
struct Cpu {
  std::vector<double> mPlays;
  long mFrames = 0;  // frames the sink was given, over all plays

  double Median() const {
    std::vector<double> sorted = mPlays;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    if (n == 0) return 0.0;
    return n % 2 != 0 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0;
  }
};
Cpu gAny;
Cpu gRGB32;
Cpu gPlanar;
Cpu gReference;      // decode only
Cpu gReferenceBGRx;  // decode and convert to the RGB32 sink's layout
Cpu gReferenceNV12;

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
    const double seconds = ProcessCpuSeconds() - began;
    if (frames < 0) {
      ioState.SkipWithError("the movie did not play");
      return;
    }
    outCpu.mPlays.push_back(seconds);
    outCpu.mFrames += frames;
  }
  ioState.counters["cpu_s"] = outCpu.Median();
  ioState.counters["frames"] = static_cast<double>(outCpu.mFrames) / static_cast<double>(outCpu.mPlays.size());
}

void BM_SessionToSinkOfAnyType(benchmark::State& ioState) { RunSession(ioState, {}, gAny); }
void BM_SessionToRGB32Sink(benchmark::State& ioState) { RunSession(ioState, {MFVideoFormat_RGB32}, gRGB32); }
void BM_SessionToNV12Sink(benchmark::State& ioState) { RunSession(ioState, {MFVideoFormat_NV12}, gPlanar); }

void OnPadAdded(GstElement*, GstPad* inPad, gpointer inSink) {
  platform::gst::ObjectPtr<GstPad> sinkPad(gst_element_get_static_pad(GST_ELEMENT(inSink), "sink"));
  if (!gst_pad_is_linked(sinkPad.get())) gst_pad_link(inPad, sinkPad.get());
}

// inFormat: the raw format videoconvert makes for the fakesink; none, the decoder's own.
bool PlayReference(const char* inFormat) {
  namespace gst = platform::gst;
  gchar* uri = gst_filename_to_uri(Movie().c_str(), nullptr);
  gst::ElementPtr pipeline(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr))));
  gst::ElementPtr decoder = gst::MakeElement("uridecodebin");
  gst::ElementPtr sink = gst::MakeElement("fakesink");
  g_object_set(decoder.get(), "uri", uri, nullptr);
  g_free(uri);
  g_object_set(sink.get(), "sync", TRUE, nullptr);
  gst_bin_add_many(GST_BIN(pipeline.get()), decoder.get(), sink.get(), nullptr);
  GstElement* first = sink.get();
  gst::ElementPtr convert, filter;
  if (inFormat != nullptr) {
    convert = gst::MakeElement("videoconvert");
    filter = gst::MakeElement("capsfilter");
    if (!convert || !filter) return false;
    gst::CapsPtr caps(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, inFormat, nullptr));
    g_object_set(filter.get(), "caps", caps.get(), nullptr);
    gst_bin_add_many(GST_BIN(pipeline.get()), convert.get(), filter.get(), nullptr);
    if (!gst_element_link_many(convert.get(), filter.get(), sink.get(), nullptr)) return false;
    first = convert.get();
  }
  g_signal_connect(decoder.get(), "pad-added", G_CALLBACK(OnPadAdded), first);
  gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
  gst::ObjectPtr<GstBus> bus(gst_element_get_bus(pipeline.get()));
  gst::MessagePtr message(gst_bus_timed_pop_filtered(bus.get(), 300 * GST_SECOND,
                                                     static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
  gst_element_set_state(pipeline.get(), GST_STATE_NULL);
  return message && GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_EOS;
}

void RunReference(benchmark::State& ioState, const char* inFormat, Cpu& outCpu) {
  if (Movie().empty() || !platform::gst::EnsureInitialised()) {
    ioState.SkipWithError("GStreamer could not write the movie");
    return;
  }
  PlayReference(inFormat);
  for (auto _ : ioState) {
    const double began = ProcessCpuSeconds();
    if (!PlayReference(inFormat)) {
      ioState.SkipWithError("the movie did not play");
      return;
    }
    outCpu.mPlays.push_back(ProcessCpuSeconds() - began);
  }
  ioState.counters["cpu_s"] = outCpu.Median();
}

void BM_UriDecodeBinToFakeSinkSync(benchmark::State& ioState) { RunReference(ioState, nullptr, gReference); }
void BM_UriDecodeBinConvertBGRxSync(benchmark::State& ioState) { RunReference(ioState, "BGRx", gReferenceBGRx); }
void BM_UriDecodeBinConvertNV12Sync(benchmark::State& ioState) { RunReference(ioState, "NV12", gReferenceNV12); }

// One line per pair, from the medians of the plays' CPU times.
std::string CpuLine(const char* inName, const Cpu& inOurs, const char* inReferenceName, const Cpu& inReference,
                    double inGoal) {
  if (inOurs.mPlays.empty() || inReference.mPlays.empty() || inReference.Median() <= 0) return std::string();
  const double ratio = inOurs.Median() / inReference.Median();
  char line[240];
  if (inGoal > 0)
    std::snprintf(line, sizeof line, "CPU session to a sink of %s / %s = %.3f (goal <= %.2f: %s)", inName,
                  inReferenceName, ratio, inGoal, ratio <= inGoal ? "met" : "not met");
  else
    std::snprintf(line, sizeof line, "CPU session to a sink of %s / %s = %.3f", inName, inReferenceName, ratio);
  return line;
}

}  // namespace

BENCHMARK(BM_SessionToSinkOfAnyType)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SessionToRGB32Sink)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SessionToNV12Sink)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_UriDecodeBinToFakeSinkSync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_UriDecodeBinConvertBGRxSync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_UriDecodeBinConvertNV12Sync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char** argv) {
  vek::bench::AddNoteAfterRun(
      [] { return CpuLine("any type (I420)", gAny, "uridecodebin ! fakesink sync=true", gReference, kGoal); });
  vek::bench::AddNoteAfterRun([] {
    return CpuLine("RGB32", gRGB32, "uridecodebin ! videoconvert ! BGRx ! fakesink sync=true", gReferenceBGRx, kGoal);
  });
  vek::bench::AddNoteAfterRun([] {
    return CpuLine("NV12", gPlanar, "uridecodebin ! videoconvert ! NV12 ! fakesink sync=true", gReferenceNV12, kGoal);
  });
  // The conversion's share: the same sessions against the decode alone.
  vek::bench::AddNoteAfterRun(
      [] { return CpuLine("RGB32", gRGB32, "uridecodebin ! fakesink sync=true", gReference, 0.0); });
  vek::bench::AddNoteAfterRun(
      [] { return CpuLine("NV12", gPlanar, "uridecodebin ! fakesink sync=true", gReference, 0.0); });
  return vek::bench::RunWithRatios(argc, argv);
}
