// The background detector stage at 320 x 180. The depth pass turns a made depth picture (a near
// head and body with the face over the head) into the depth trimap, with the dynamic cut-off and
// with a fixed one, pooled and on one thread. No library does this job: the goal is under 1 ms a
// pass.
#include "bench/support/BenchRatio.h"
#include "bench/support/OneThread.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/matte/BackgroundDetector.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 180;

vek::gfx::Image DiscDepth() {
  vek::gfx::Image depth(kWidth, kHeight, vek::gfx::PixelFormat_UInt8);
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = depth.GetWritableRow(y);
    for (int x = 0; x < kWidth; ++x) {
      const int dx = x - kWidth / 2;
      const bool head = dx * dx + (y - 60) * (y - 60) <= 20 * 20;
      const bool body = dx * dx + (y - 170) * (y - 170) <= 50 * 50;
      row[x] = head || body ? 160 : 40;
    }
  }
  return depth;
}

void DepthPass(benchmark::State& ioState, bool inDynamic, bool inOneThread) {
  lumora::PlayTimeParams params;
  params.mMotionDetection = 17;
  params.mCustom = vek::Variant(vek::Variant::kStringMap);
  params.mCustom["useDynamicForegroundDepthCutoff"] = inDynamic;
  params.mCustom["foregroundDepthCutoff"] = 100;
  std::unique_ptr<lumora::BackgroundDetector> stage(lumora::CreateBackgroundDetector(params, kWidth, kHeight));
  if (!stage) {
    ioState.SkipWithError("the stage could not be made");
    return;
  }
  lumora::PlayTimeContext context;
  const vek::gfx::Image depth = DiscDepth();
  const vek::Rect face{kWidth / 2 - 20, 40, kWidth / 2 + 20, 80};
  vek::gfx::Image trimap;
  vek::gfx::Image debug;
  vek::bench::OneThread hold(inOneThread);
  for (auto _ : ioState) {
    stage->RunDepthPass(context, face, depth, trimap, debug);
    benchmark::DoNotOptimize(trimap.GetPixels());
  }
}

}  // namespace

int main(int argc, char** argv) {
  vek::WorkerPool::Initialise(1);
  benchmark::RegisterBenchmark("DepthPassDynamic", DepthPass, true, false)->Unit(benchmark::kMicrosecond)->UseRealTime();
  benchmark::RegisterBenchmark("DepthPassFixed", DepthPass, false, false)->Unit(benchmark::kMicrosecond)->UseRealTime();
  benchmark::RegisterBenchmark("DepthPassDynamicOneThread", DepthPass, true, true)
      ->Unit(benchmark::kMicrosecond)
      ->UseRealTime();
  vek::bench::AddNote("DepthPass goal: under 1000 us a pass at 320x180 (no library reference; real times above)");
  return vek::bench::RunWithRatios(argc, argv);
}
