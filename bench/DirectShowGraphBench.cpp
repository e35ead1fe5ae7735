// Cost per sample from the renderer's input pin Receive to its render handler, for 1920x1080 NV12
// in a running graph without a clock. No reference library does this job: the figure is reported
// against its budget of 20 us per sample.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/support/BenchRatio.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/CMediaSample.h"
#include "platform/dshow/FilterGraphImpl.h"
#include "platform/dshow/SystemClockImpl.h"
#include "tests/support/RecordingRenderer.h"
#include "tests/support/ScriptedSourceFilter.h"

namespace {

using namespace platform::dshow;
using platform::com::ComPtr;
using vek::test::RecordingRenderer;
using vek::test::ScriptedFormat;
using vek::test::ScriptedSourceFilter;
using vek::test::ScriptedSourceScript;
using vek::test::ScriptedVideoFormat;

void BM_ReceiveToRenderNV12_1080p(benchmark::State& ioState) {
  RegisterFilterGraph();
  ComPtr<IGraphBuilder> graph;
  if (platform::com::CoCreateInstanceAs(CLSID_FilterGraph, graph.ReleaseAndGetAddressOf()) != S_OK) {
    ioState.SkipWithError("no filter graph");
    return;
  }
  const ScriptedVideoFormat format{ScriptedFormat::NV12, 1920, 1080, 30.0, false};
  ScriptedSourceScript script;
  script.mFormats = {format};
  auto* source = new ScriptedSourceFilter(script);
  ComPtr<IBaseFilter> sourceHold(static_cast<IBaseFilter*>(source));
  auto* renderer = new RecordingRenderer({platform::ks::MEDIASUBTYPE_NV12});
  ComPtr<IBaseFilter> rendererHold(static_cast<IBaseFilter*>(renderer));
  std::atomic<long> rendered{0};
  renderer->SetHandler([&](IMediaSample*) { rendered.fetch_add(1, std::memory_order_relaxed); });
  graph->AddFilter(source, u"Source");
  graph->AddFilter(renderer, u"Renderer");
  // The source stays held: the benchmark feeds the renderer's pin itself.
  source->Stream()->SetHold(true);
  ComPtr<IPin> output;
  ComPtr<IPin> input;
  source->FindPin(u"Capture", output.ReleaseAndGetAddressOf());
  renderer->FindPin(u"In", input.ReleaseAndGetAddressOf());
  if (!output || !input || graph->ConnectDirect(output.Get(), input.Get(), nullptr) != S_OK) {
    ioState.SkipWithError("cannot connect");
    return;
  }
  ComPtr<IMediaFilter> graphFilter;
  graph.As(graphFilter);
  graphFilter->SetSyncSource(nullptr);
  ComPtr<IMediaControl> control;
  graph.As(control);
  control->Run();

  ComPtr<IMemInputPin> memInput;
  input.As(memInput);
  const long size = vek::test::FrameSize(format);
  std::vector<uint8_t> buffer(static_cast<size_t>(size), 128);
  HRESULT hr = S_OK;
  auto* sample = new CMediaSample("Bench sample", nullptr, &hr, buffer.data(), size);
  sample->AddRef();
  REFERENCE_TIME start = 0;
  REFERENCE_TIME end = 333333;
  sample->SetTime(&start, &end);

  long failures = 0;
  const auto began = std::chrono::steady_clock::now();
  long iterations = 0;
  for (auto _ : ioState) {
    if (memInput->Receive(sample) != S_OK) ++failures;
    start += 333333;
    end += 333333;
    sample->SetTime(&start, &end);
    ++iterations;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  control->Stop();
  sample->Release();
  ioState.counters["rendered"] = static_cast<double>(rendered.load());
  ioState.counters["failures"] = static_cast<double>(failures);
  if (iterations > 0) {
    const double micros = seconds * 1e6 / static_cast<double>(iterations);
    char note[200];
    std::snprintf(note, sizeof note,
                  "Receive to render handler, 1920x1080 NV12, no clock: %.3f us per sample (budget 20 us: %s)", micros,
                  micros <= 20.0 && failures == 0 ? "met" : "NOT met");
    vek::bench::AddNote(note);
  }
}
BENCHMARK(BM_ReceiveToRenderNV12_1080p)->Iterations(20000)->Unit(benchmark::kMicrosecond);

}  // namespace

VEK_BENCH_MAIN()
