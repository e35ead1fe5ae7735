// The torso edge detector on the superpixels of the astronaut photo at 320 x 180 (about 1,000
// segments): crack flags, tracing, classification and the "clear" pass over the prior. No library
// does this job: reported against a budget of 3 ms.
#include "bench/support/BenchRatio.h"
#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/playtime/torso/TorsoTestImages.h"
#include "unit_webcam_service/playtime/matte/segments/SLICSegmentation.h"
#include "unit_webcam_service/playtime/matte/segments/MySegmentGraph.h"
#include "unit_webcam_service/playtime/torso/cues/EdgeDetector.h"

#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace vek::gfx;

void Apply(benchmark::State& ioState) {
  const Image frame = vek::gfx::testing::LoadPhotoRGB(vek::testing::data::kAstronaut, 320, 180);
  std::unique_ptr<SegmentGraph> graph(CreateSegmentGraph(CreateSLICSegmentation(320, 180), true));
  if (!frame.IsValid() || !graph) {
    ioState.SkipWithError("the astronaut photo is missing (scripts/install-deps)");
    return;
  }
  graph->Segment(ImageView<vekBGR>(frame), 1000, false);
  Image prior(320, 180, PixelFormat_UInt8);
  for (int y = 0; y < 180; ++y)
    for (int x = 0; x < 320; ++x) prior.GetWritableRow(y)[x] = uint8_t(x < 100 || x > 220 ? 40 : 220);
  EdgeDetector detector;
  vek::Variant settings(vek::Variant::kStringMap);
  settings["torsoEdgeDetect"] = "clear";
  detector.SetParams(settings);
  for (auto _ : ioState) {
    detector.Apply(ImageView<vekBGR>(frame), graph.get(), prior);
    benchmark::DoNotOptimize(detector.GetEdgeLines().data());
  }
  ioState.counters["segments"] = graph->GetSegmentCount();
  ioState.counters["lines"] = double(detector.GetEdgeLines().size());
}

}  // namespace

int main(int argc, char** argv) {
  vek::WorkerPool::Initialise(1);
  benchmark::RegisterBenchmark("EdgeDetectorApply", Apply)->Unit(benchmark::kMillisecond)->UseRealTime();
  vek::bench::AddNote("No library does this job. Budget: EdgeDetectorApply under 3 ms.");
  return vek::bench::RunWithRatios(argc, argv);
}
