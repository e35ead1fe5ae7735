// The template torso model's search at 320 x 180 on the made head-and-shoulders video: one Refine
// with the default 16 passes of 7 candidates (112 costs), on all workers and on one thread. No
// library fits this model: reported against a budget of 10 ms on 8 workers. The search is also
// timed on the pool against the calling thread alone at 160x120, 320x180 and 720p.
#include "bench/support/BenchRatio.h"
#include "bench/support/OneThread.h"
#include "tests/unit_webcam_service/playtime/torso/HeadShouldersSequence.h"
#include "unit_webcam_service/playtime/torso/models/Torso2Model.h"

#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

namespace {

using namespace vek::gfx;

void RefineAt(benchmark::State& ioState, bool inOneThread, int inWidth, int inHeight) {
  testing::HeadShouldersSequence sequence(inWidth, inHeight);
  if (!sequence.IsValid()) {
    ioState.SkipWithError("the astronaut and coffee photos are missing (scripts/install-deps)");
    return;
  }
  Torso2Model model(TorsoQuantizer::Kind_RGB);
  vek::Variant settings(vek::Variant::kStringMap);
  model.Configure(settings);
  for (int i = 0; i < 2; ++i) {
    const testing::HeadShouldersFrame frame = sequence.Frame(i);
    model.Update(ImageView<vekBGR>(frame.mFrame), testing::TorsoFaceOf(frame));
  }
  vek::bench::OneThread hold(inOneThread);
  for (auto _ : ioState) {
    model.Refine();
    benchmark::DoNotOptimize(model.mBestCost);
  }
  ioState.counters["workers"] = model.mWorkerCount;
  ioState.counters["candidates"] = model.mPasses * model.mCandidates;
  ioState.counters["bins"] = model.mBinListCount;
}

void Refine(benchmark::State& ioState, bool inOneThread) { RefineAt(ioState, inOneThread, 320, 180); }

void RefineSized(benchmark::State& ioState, bool inOneThread) {
  RefineAt(ioState, inOneThread, int(ioState.range(0)), int(ioState.range(1)));
}

}  // namespace

int main(int argc, char** argv) {
  vek::WorkerPool::Initialise(1);
  benchmark::RegisterBenchmark("Torso2ModelRefinePooled", Refine, false)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("Torso2ModelRefineOneThread", Refine, true)->Unit(benchmark::kMillisecond)->UseRealTime();
  vek::bench::RegisterPooledPair("Torso2ModelRefineSized", RefineSized, {{160, 120}, {320, 180}, {1280, 720}});
  vek::bench::AddNote("No library fits this model. Budget: Torso2ModelRefinePooled under 10 ms with 8 workers; " +
                      std::to_string(std::max(vek::WorkerPool::GetWorkerCount(), 1)) + " workers here.");
  return vek::bench::RunWithRatios(argc, argv);
}
