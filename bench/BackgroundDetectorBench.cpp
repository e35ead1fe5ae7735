// The background detector stage at 320 x 180. The depth pass turns a made depth picture (a near
// head and body with the face over the head) into the depth trimap, with the dynamic cut-off and
// with a fixed one, pooled and on one thread. The whole frame runs with the defaults on the made
// head-and-shoulders video, pooled and on one thread, with the mean time of each named scope. No
// library does this job: the goals are under 1 ms a depth pass and under 25 ms a frame on 2 cores.
#include "bench/support/BenchRatio.h"
#include "bench/support/OneThread.h"
#include "tests/unit_webcam_service/playtime/torso/HeadShouldersSequence.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/engine/detector/BackgroundDetector.h"
#include "vek/PixelFormat.h"
#include "vek/Profiler.h"
#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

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

constexpr int kFrames = 12;

struct Sequence {
  Sequence() {
    vek::gfx::testing::HeadShouldersSequence sequence(kWidth, kHeight);
    if (!sequence.IsValid()) return;
    for (int i = 0; i < kFrames; ++i) mFrames.push_back(sequence.Frame(i));
  }
  std::vector<vek::gfx::testing::HeadShouldersFrame> mFrames;
};

const Sequence& Frames() {
  static const Sequence sequence;
  return sequence;
}

// One engine frame: the face given through the face state, as a detector would find it.
void RunFrame(lumora::PlayTimeProcess& ioStage, lumora::PlayTimeContext& ioContext,
              const vek::gfx::testing::HeadShouldersFrame& inFrame) {
  ioContext.mCurrentImage = inFrame.mFrame;
  ioContext.mDebugImage.Reset();
  ioContext.mContinue = ioContext.mRunStages = true;
  ioContext.mPersonValid = false;
  ioContext.mFaceState.NewFrame();
  ioContext.mFaceState.mFace = {inFrame.mFaceBox.x0, inFrame.mFaceBox.y0, inFrame.mFaceBox.x1, inFrame.mFaceBox.y1};
  ioContext.mFaceState.mDone = true;
  ioStage.Process(ioContext);
}

// The mean wall time per frame of every scope below the node, by path, in milliseconds.
void AddScopeCounters(const vek::ProfileNode& inNode, const std::string& inPath, double inFrames,
                      benchmark::State& ioState) {
  for (const auto& [name, child] : inNode.mChildren) {
    const std::string path = inPath.empty() ? name : inPath + "/" + name;
    // Wall totals are in 100 ns units.
    if (child->mEntryCount > 0) ioState.counters[path + " ms"] = double(child->mWallTotal) * 1e-4 / inFrames;
    AddScopeCounters(*child, path, inFrames, ioState);
  }
}

void Frame(benchmark::State& ioState, bool inOneThread) {
  if (Frames().mFrames.empty()) {
    ioState.SkipWithError("the astronaut and coffee photos are missing (scripts/install-deps)");
    return;
  }
  lumora::PlayTimeParams params;
  params.mMotionDetection = 17;
  params.mCustom = vek::Variant(vek::Variant::kStringMap);
  std::unique_ptr<lumora::BackgroundDetector> stage(lumora::CreateBackgroundDetector(params, kWidth, kHeight));
  if (!stage) {
    ioState.SkipWithError("the stage could not be made");
    return;
  }
  lumora::PlayTimeContext context;
  context.mProcessingWidth = context.mInputWidth = kWidth;
  context.mProcessingHeight = context.mInputHeight = kHeight;
  context.mVideoMode = true;
  // A few frames first, so the statistics and the torso have something to follow.
  for (int i = 0; i < 4; ++i) RunFrame(*stage, context, Frames().mFrames[size_t(i)]);

  vek::bench::OneThread hold(inOneThread);
  vek::Profiler::ResetForTesting();
  vek::Profiler::SetRecording(true, false);
  int i = 0;
  for (auto _ : ioState) {
    // Back and forth over the later frames, so the face keeps moving.
    RunFrame(*stage, context, Frames().mFrames[size_t(4 + i % (kFrames - 4))]);
    benchmark::DoNotOptimize(context.mMatte.GetPixels());
    ++i;
  }
  vek::Profiler::SetRecording(false, false);
  if (const vek::ProfileNode* root = vek::Profiler::GetRoot(0)) AddScopeCounters(*root, "", double(std::max(i, 1)), ioState);
  ioState.counters["workers"] = inOneThread ? 1 : std::max(vek::WorkerPool::GetWorkerCount(), 1);
}

}  // namespace

int main(int argc, char** argv) {
  vek::WorkerPool::Initialise(1);
  benchmark::RegisterBenchmark("DepthPassDynamic", DepthPass, true, false)->Unit(benchmark::kMicrosecond)->UseRealTime();
  benchmark::RegisterBenchmark("DepthPassFixed", DepthPass, false, false)->Unit(benchmark::kMicrosecond)->UseRealTime();
  benchmark::RegisterBenchmark("DepthPassDynamicOneThread", DepthPass, true, true)
      ->Unit(benchmark::kMicrosecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("FramePooled", Frame, false)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("FrameOneThread", Frame, true)->Unit(benchmark::kMillisecond)->UseRealTime();
  vek::bench::AddNote("DepthPass goal: under 1000 us a pass at 320x180 (no library reference; real times above)");
  vek::bench::AddNote("Frame goal: FramePooled under 25 ms at 320x180 with 2 workers (run under taskset -c with two "
                      "cores); " + std::to_string(vek::WorkerPool::GetWorkerCount()) + " workers here.");
  return vek::bench::RunWithRatios(argc, argv);
}
