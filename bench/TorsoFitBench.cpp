// Fitting the torso model to the made head-and-shoulders video at 320 x 180: a whole frame update
// with the default search (112 iterations over 32,768 colour cells once the shape is trusted),
// pooled and on one thread, and the cost of one shape. No library fits this model: the update is
// reported against a budget of 15 ms on 2 cores. The update is also timed on the pool against the
// calling thread alone at 160x120, 320x180 and 720p.
#include "bench/support/BenchRatio.h"
#include "bench/support/OneThread.h"
#include "tests/unit_webcam_service/playtime/torso/HeadShouldersSequence.h"
#include "unit_webcam_service/playtime/torso/models/TorsoImpl.h"
#include "unit_webcam_service/playtime/torso/models/TorsoModeller.h"

#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace vek::gfx;

constexpr int kWidth = 320;
constexpr int kHeight = 180;
constexpr int kFrames = 5;

struct Sequence {
  Sequence(int inWidth, int inHeight) {
    testing::HeadShouldersSequence sequence(inWidth, inHeight);
    if (!sequence.IsValid()) return;
    for (int i = 0; i < kFrames; ++i) mFrames.push_back(sequence.Frame(i));
  }
  std::vector<testing::HeadShouldersFrame> mFrames;
};

const Sequence& Frames() {
  static const Sequence sequence(kWidth, kHeight);
  return sequence;
}


// The defaults, but no template: its maker draws nothing yet, and a blank template would pull the
// shape away from the person.
vek::Variant Settings() {
  vek::Variant map;
  map["torsoTemplateWeight"] = 0;
  return map;
}

// A model fitted to the first two frames, so every measured update searches 112 shapes.
void Fitted(TorsoImpl<TorsoModeller>& ioTorso, const Sequence& inFrames = Frames()) {
  ioTorso.Configure(Settings());
  for (int i = 0; i < 2; ++i) {
    const testing::HeadShouldersFrame& frame = inFrames.mFrames[size_t(i)];
    ioTorso.Update(ImageView<vekBGR>(frame.mFrame), testing::TorsoFaceOf(frame));
  }
}

void UpdateFrames(benchmark::State& ioState, bool inOneThread, const Sequence& inFrames) {
  if (inFrames.mFrames.empty()) {
    ioState.SkipWithError("the astronaut and coffee photos are missing (scripts/install-deps)");
    return;
  }
  TorsoImpl<TorsoModeller> torso;
  Fitted(torso, inFrames);
  vek::bench::OneThread hold(inOneThread);
  int i = 0;
  for (auto _ : ioState) {
    // Back and forth over the later frames, so the face keeps moving.
    const auto& frame = inFrames.mFrames[size_t(2 + i % (kFrames - 2))];
    benchmark::DoNotOptimize(torso.Update(ImageView<vekBGR>(frame.mFrame), testing::TorsoFaceOf(frame)));
    ++i;
  }
  ioState.counters["workers"] = inOneThread ? 1 : std::max(vek::WorkerPool::GetWorkerCount(), 1);
}

void Update(benchmark::State& ioState, bool inOneThread) { UpdateFrames(ioState, inOneThread, Frames()); }

void UpdateSized(benchmark::State& ioState, bool inOneThread) {
  UpdateFrames(ioState, inOneThread, Sequence(int(ioState.range(0)), int(ioState.range(1))));
}

void ShapeCost(benchmark::State& ioState) {
  if (Frames().mFrames.empty()) {
    ioState.SkipWithError("the astronaut and coffee photos are missing (scripts/install-deps)");
    return;
  }
  TorsoImpl<TorsoModeller> torso;
  Fitted(torso);
  SpanList spans;
  torso.mModeller.BuildSpans(torso.mBestModel, kWidth, kHeight, spans);
  CellCounts inside;
  inside.Resize(torso.mCellCount);
  int shift = -1;
  for (auto _ : ioState) benchmark::DoNotOptimize(torso.EvaluateShapeCost(spans, inside, shift));
}

}  // namespace

int main(int argc, char** argv) {
  vek::WorkerPool::Initialise(1);
  benchmark::RegisterBenchmark("TorsoUpdatePooled", Update, false)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("TorsoUpdateOneThread", Update, true)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("EvaluateShapeCost", ShapeCost)->Unit(benchmark::kMicrosecond)->UseRealTime();
  vek::bench::RegisterPooledPair("TorsoUpdateSized", UpdateSized, {{160, 120}, {320, 180}, {1280, 720}});
  vek::bench::AddNote("No library fits this model. Budget: TorsoUpdatePooled under 15 ms with 2 workers "
                      "(run under taskset -c with two cores); " +
                      std::to_string(vek::WorkerPool::GetWorkerCount()) + " workers here.");
  return vek::bench::RunWithRatios(argc, argv);
}
