// The whole person presets at 1280x720 on one core, through the engine as the camera service runs
// it (the matte quality tool's path: the service's engine driver, its blur options, one frame after
// another at the camera's rate, the astronaut photo cut to 16:9 and moved a few pixels a frame):
// the default preset "WebCam" and its classical fallback "WebCamClassic", each with the time of a
// frame in total and in each of the engine's scopes, side by side with the person network's
// inference alone on the frame the network stage hands it (the processing size padded to multiples
// of 32). The moved pictures are made before the timed frames. Budgets, reported with the network's
// runs and its stage's share of the frame beside them (a preset whose network did not run fails its
// line): "WebCam" within 15 ms of one core, "WebCamClassic" within 25 ms. One worker, the pool held,
// and the network told one thread. The service's own CPU with blur at 720p30 from a live test
// camera is bench_end_to_end's.
// Needs the converted model of the test data (scripts/install-deps); without it the network's side
// says so.
#include "bench/support/BenchRatio.h"
#include "bench/support/OneThread.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/TestData.h"
#include "tools/matte-quality/MatteRun.h"
#include "tools/matte-quality/StageTimes.h"
#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/io/ImageFiles.h"
#include "unit_webcam_service/playtime/core/PaddedFrame.h"
#include "unit_webcam_service/playtime/core/PlayTimeParams.h"
#include "unit_webcam_service/playtime/core/TensorLibraryNetwork.h"
#include "unit_webcam_service/playtime/engine/templates/TorsoCnn.h"
#include "vek/MBString.h"
#include "vek/PixelFormat.h"
#include "vek/Registry.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using vek::gfx::Image;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kWarmUpFrames = 10;
constexpr int kMove = 2;
constexpr int kWalkFrames = 16;

struct Preset {
  const char* mName;
  double mBudgetMs;
  bool mNetwork;  // its matte comes from the person network
};
constexpr Preset kPresets[] = {{"WebCam", 15.0, true}, {"WebCamClassic", 25.0, false}};

// The machine root with the library and the model recorded, for the whole run.
struct Installation {
  Installation() {
    const auto model = vek::testing::FindTestData(vek::testing::data::kPersonModel);
    mReady = model.has_value();
    for (int view : {1, 2}) {
      vek::RegistryWriteString(1, vek::MBString("Software\\Vek\\Dlls\\LumoraAiTf"), vek::MBString(LUMORA_AI_TF_LIBRARY),
                               view);
      if (model)
        vek::RegistryWriteString(1, vek::MBString("Software\\Vek\\Files\\BGRDat.au"), vek::MBString(model->string()),
                                 view);
    }
  }
  vek::testing::ScopedMachineRoot mRoot;
  bool mReady = false;
};

Installation& Installed() {
  static Installation installation;
  return installation;
}

// The astronaut's top rows of 16:9 at 1280x720, BGR as the service's master frame.
Image AstronautFrame() {
  const auto path = vek::testing::FindTestData(vek::testing::data::kAstronaut);
  if (!path) return Image();
  Image photo;
  if (!vek::gfx::LoadImage(photo, vek::Path(vek::MBString(path->string().c_str())))) return Image();
  photo.ConvertTo(vek::gfx::PixelFormat_BGR, false);
  if (photo.GetFormat() != vek::gfx::PixelFormat_BGR) return Image();
  const int width = int(photo.GetWidth());
  const int height = std::min(int(photo.GetHeight()), width * kHeight / kWidth);
  Image frame(photo, vek::Rect{0, 0, width, height}, true);
  frame.Resize(kWidth, kHeight, 1);
  return frame.GetDescriptor().Matches(uint32_t(kWidth), uint32_t(kHeight), vek::gfx::PixelFormat_BGR) ? frame
                                                                                                      : Image();
}

// Per preset and repetition: the mean wall and processor milliseconds of a frame, for the budget
// lines, which take the repetition of the median processor time.
struct FrameFigures {
  double mWallMs = 0.0;
  double mProcessorMs = 0.0;
  double mNetworkRunsPerFrame = 0.0;  // runs of the person network that answered
  double mNetworkProcessorMs = 0.0;   // the network stage's scope, so the rest of the step shows
};
std::map<std::string, std::vector<FrameFigures>>& Figures() {
  static std::map<std::string, std::vector<FrameFigures>> figures;
  return figures;
}

void Frames(benchmark::State& ioState, const char* inPreset) {
  const Image picture = AstronautFrame();
  if (!picture.IsValid()) {
    ioState.SkipWithError(vek::testing::MissingTestDataMessage(vek::testing::data::kAstronaut).c_str());
    return;
  }
  if (!Installed().mReady && std::string(inPreset) == "WebCam") {
    ioState.SkipWithError("no converted person model in the test data (scripts/install-deps)");
    return;
  }
  vek::tools::MatteRunOptions options;
  options.mPreset = inPreset;
  vek::tools::MatteRun run;
  std::string error;
  if (!run.Prepare(options, error) || !run.Begin(picture.GetDescriptor())) {
    ioState.SkipWithError(error.empty() ? "no engine could be made" : error.c_str());
    return;
  }
  // The walk repeats every 16 frames: its pictures are made here, so the timed loop holds only the
  // engine's step.
  std::vector<Image> walk;
  for (int i = 0; i < kWalkFrames; ++i)
    walk.push_back(vek::tools::ShiftedPicture(picture, vek::tools::HeldPictureOffset(i, 1 << 20, kMove)));
  vek::bench::OneThread hold;
  int index = 0;
  double wall = 0.0, processor = 0.0;
  auto step = [&] {
    run.Step(walk[size_t(index % kWalkFrames)], index, wall, processor);
    ++index;
  };
  for (int i = 0; i < kWarmUpFrames; ++i) step();

  vek::tools::StageTimes stages;
  stages.Start();
  double totalWall = 0.0, totalProcessor = 0.0;
  int measured = 0;
  const uint64_t runsBefore = vek::gfx::TensorLibraryNetwork::GetAnsweredRunCount();
  for (auto _ : ioState) {
    step();
    totalWall += wall;
    totalProcessor += processor;
    ++measured;
  }
  const uint64_t networkRuns = vek::gfx::TensorLibraryNetwork::GetAnsweredRunCount() - runsBefore;
  FrameFigures figures;
  for (const vek::tools::StageTimes::Scope& scope : stages.Collect(measured)) {
    ioState.counters[scope.mPath + " ms"] = scope.mWallMs;
    ioState.counters[scope.mPath + " CPU ms"] = scope.mProcessorMs;
    if (scope.mPath.ends_with("/TorsoAi")) figures.mNetworkProcessorMs += scope.mProcessorMs;
  }
  if (measured == 0) return;
  figures.mWallMs = totalWall / measured;
  figures.mProcessorMs = totalProcessor / measured;
  figures.mNetworkRunsPerFrame = double(networkRuns) / measured;
  Figures()[inPreset].push_back(figures);
  ioState.counters["frame ms"] = figures.mWallMs;
  ioState.counters["frame CPU ms"] = figures.mProcessorMs;
  ioState.counters["network runs/frame"] = figures.mNetworkRunsPerFrame;
}

void NetworkInferenceAlone(benchmark::State& ioState) {
  const Image frame = AstronautFrame();
  if (!Installed().mReady || !frame.IsValid()) {
    ioState.SkipWithError("no converted person model or photo in the test data (scripts/install-deps)");
    return;
  }
  lumora::PlayTimeParams params;
  params.FromVariant(vek::Variant::FromFragments(lumora::GetPlayTimePresets(), "WebCam", 50));
  // The processing size the engine takes for 1280x720 at this budget (factor 4), padded as the
  // network stage pads it.
  Image small = frame;
  small.ConvertTo(vek::gfx::PixelFormat_RGB, false);
  small.Resize(kWidth / 4, kHeight / 4, 1);
  const auto size = vek::gfx::PaddedSize::Of(int(small.GetWidth()), int(small.GetHeight()));
  Image padded(uint32_t(size.mPaddedWidth), uint32_t(size.mPaddedHeight), vek::gfx::PixelFormat_RGB);
  vek::gfx::FillPaddedFrame(small.GetPixels(), small.GetStride(), size.mWidth, size.mHeight, 0,
                            padded.GetWritablePixels(), padded.GetStride(), size.mPaddedWidth, size.mPaddedHeight);
  vek::gfx::TensorLibraryNetwork network(lumora::TorsoCnn::LibraryOf(params), lumora::TorsoCnn::ModelOf(params));
  if (!network.IsValid()) {
    ioState.SkipWithError(network.GetFailure().c_str());
    return;
  }
  const vek::gfx::TensorImageRecord record{padded.GetPixels(), padded.GetStride(), size.mPaddedWidth,
                                           size.mPaddedHeight, 1};
  for (auto _ : ioState) benchmark::DoNotOptimize(network.Run(record));
}

}  // namespace

int main(int argc, char** argv) {
  // One core: one worker, held by each preset's run, and the network told the same through the
  // library's thread export.
  vek::WorkerPool::InitialiseWithCount(vek::Thread::kNormal, 1);
  for (const Preset& preset : kPresets) {
    const std::string name = std::string(preset.mName) + "/1280x720/OneCore";
    benchmark::RegisterBenchmark(name.c_str(), Frames, preset.mName)->Unit(benchmark::kMillisecond)->UseRealTime();
  }
  benchmark::RegisterBenchmark("NetworkInferenceAlone/1280x720", NetworkInferenceAlone)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  for (const Preset& preset : kPresets)
    vek::bench::AddRatio(std::string(preset.mName) + "/1280x720/OneCore/real_time",
                         "NetworkInferenceAlone/1280x720/real_time", 0.0,
                         "the whole engine step (network included) against the inference alone");
  const int result = vek::bench::RunWithRatios(argc, argv);
  // The budgets, from the mean of the measured frames (the ratios above are printed already).
  for (const Preset& preset : kPresets) {
    const auto found = Figures().find(preset.mName);
    if (found == Figures().end() || found->second.empty()) {
      std::printf("budget %s at 1280x720 on one core: within %.0f ms: not measured\n", preset.mName, preset.mBudgetMs);
      continue;
    }
    std::vector<FrameFigures> runs = found->second;
    std::sort(runs.begin(), runs.end(),
              [](const FrameFigures& inA, const FrameFigures& inB) { return inA.mProcessorMs < inB.mProcessorMs; });
    const FrameFigures& median = runs[runs.size() / 2];
    // Everything runs on one thread, so its processor time is the core's share it needs; the wall
    // time beside it also counts whatever else the machine ran meanwhile.
    // A preset whose network did not run is timed without its dearest stage: no verdict then.
    const bool ran = !preset.mNetwork || median.mNetworkRunsPerFrame > 0.0;
    std::printf("budget %s at 1280x720 on one core: %.1f ms of CPU a frame (wall %.1f ms; the network's stage %.1f, "
                "the rest %.1f), network runs %.2f a frame (%.1f a second of wall), within %.0f ms: %s\n",
                preset.mName, median.mProcessorMs, median.mWallMs, median.mNetworkProcessorMs,
                median.mProcessorMs - median.mNetworkProcessorMs, median.mNetworkRunsPerFrame,
                median.mWallMs > 0.0 ? median.mNetworkRunsPerFrame * 1000.0 / median.mWallMs : 0.0, preset.mBudgetMs,
                !ran                                       ? "FAILED: the person network did not run"
                : median.mProcessorMs <= preset.mBudgetMs ? "met"
                                                          : "not met");
  }
  std::printf("budget: the service with blur at 720p30 from a live test camera under 50 %% of one core: see "
              "bench_end_to_end (BM_EndToEnd720p30OneClientBlur)\n");
  return result;
}
