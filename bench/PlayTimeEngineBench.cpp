// The engine's own cost per frame, with stages that do nothing: a run at 160x90 (budget 0.1 ms),
// and a 1280x720 BGR frame taken in at 160x90 by the nearest path against OpenCV's resize with
// INTER_NEAREST (goal at most 1.5x) and by the weighted path (factor 8) against INTER_AREA (goal at
// most 2x). The frame entry includes loading the context and the run. One thread on both sides.
#include "bench/support/BenchRatio.h"
#include "bench/support/OneThread.h"
#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/core/PlayTimeProcess.h"
#include "unit_webcam_service/playtime/engine/MyPlayTime.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>

#if VEK_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#endif

#include <cstdint>
#include <cstdio>
#include <random>

namespace {

using namespace vek::gfx;

class IdleStage : public lumora::PlayTimeProcess {
public:
  PlayTimeProcess* Reconfigure(const lumora::PlayTimeParams&, int, int) override { return this; }
  void Process(lumora::PlayTimeContext&) override {}
};

lumora::PlayTimeStageTable IdleStages() {
  const auto idle = [](const lumora::PlayTimeParams&, int, int) -> lumora::PlayTimeProcess* { return new IdleStage; };
  lumora::PlayTimeStageTable table;
  table.mTemplate = table.mEnhance = table.mFader = table.mTorso = table.mTorsoFilter = idle;
  table.mMotion = table.mText = table.mBlackBar = table.mNonNatural = table.mSceneChange = idle;
  table.mDepthFilter = table.mAccumulation = table.mDeramp = table.mRemap = idle;
  table.mRefinement = [](const lumora::PlayTimeParams&, int, int, const ImageDescriptor&, bool) -> lumora::PlayTimeProcess* {
    return new IdleStage;
  };
  table.mForegroundMotion = [](const lumora::PlayTimeParams&) -> lumora::PlayTimeProcess* { return new IdleStage; };
  return table;
}

Image Noise(int inWidth, int inHeight, int32_t inFormat, uint32_t inSeed) {
  Image image(uint32_t(inWidth), uint32_t(inHeight), inFormat);
  std::mt19937 random(inSeed);
  for (int y = 0; y < inHeight; ++y) {
    uint8_t* row = image.GetWritableRow(y);
    for (int x = 0; x < inWidth * image.GetBytesPerPixel(); ++x) row[x] = uint8_t(random());
  }
  return image;
}

lumora::PlayTimeParams Params(const char* inDownsize) {
  lumora::PlayTimeParams params;
  params.mCustom = vek::Variant(vek::Variant::kStringMap);
  params.mCustom["playtimeDownsize"] = inDownsize;
  return params;
}

void BM_RunIdleStages160x90(benchmark::State& state) {
  const Image frame = Noise(160, 90, PixelFormat_RGB, 90);
  lumora::MyPlayTime engine(IdleStages());
  engine.SetInputFormat(frame.GetDescriptor(), true);
  engine.SetParams(Params("Nearest"), false);
  engine.SetInput(frame);
  const vek::bench::OneThread one;
  for (auto _ : state) benchmark::DoNotOptimize(engine.Run());
}
BENCHMARK(BM_RunIdleStages160x90)->Unit(benchmark::kMicrosecond);

void FrameEntry(benchmark::State& state, const char* inDownsize) {
  const Image frame = Noise(1280, 720, PixelFormat_BGR, 720);
  lumora::MyPlayTime engine(IdleStages());
  engine.SetInputFormat(frame.GetDescriptor(), true);
  engine.SetParams(Params(inDownsize), false);
  const vek::bench::OneThread one;
  for (auto _ : state) benchmark::DoNotOptimize(engine.SetInput(frame).mProcessed);
  if (engine.GetWidth() != 160 || engine.GetHeight() != 90) state.SkipWithError("not processed at 160x90");
}

void BM_NearestEntry720pTo160x90(benchmark::State& state) { FrameEntry(state, "Nearest"); }
BENCHMARK(BM_NearestEntry720pTo160x90)->Unit(benchmark::kMicrosecond);

void BM_WeightedEntry720pTo160x90(benchmark::State& state) { FrameEntry(state, "Weighted"); }
BENCHMARK(BM_WeightedEntry720pTo160x90)->Unit(benchmark::kMicrosecond);

#if VEK_HAVE_OPENCV
void OpenCVResize(benchmark::State& state, int inInterpolation) {
  cv::setNumThreads(1);
  const Image frame = Noise(1280, 720, PixelFormat_BGR, 720);
  const cv::Mat source(720, 1280, CV_8UC3, const_cast<uint8_t*>(frame.GetPixels()), size_t(frame.GetStride()));
  cv::Mat small;
  for (auto _ : state) {
    cv::resize(source, small, cv::Size(160, 90), 0, 0, inInterpolation);
    benchmark::DoNotOptimize(small.data);
    benchmark::ClobberMemory();
  }
}

void BM_OpenCVNearest720pTo160x90(benchmark::State& state) { OpenCVResize(state, cv::INTER_NEAREST); }
BENCHMARK(BM_OpenCVNearest720pTo160x90)->Unit(benchmark::kMicrosecond);

void BM_OpenCVArea720pTo160x90(benchmark::State& state) { OpenCVResize(state, cv::INTER_AREA); }
BENCHMARK(BM_OpenCVArea720pTo160x90)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

int main(int argc, char** argv) {
  vek::WorkerPool::InitialiseWithCount(3, vek::GetProcessorCount());
  vek::bench::AddNote("BM_RunIdleStages160x90: the engine's own cost of a run (budget 0.1 ms = 100 us)");
#if VEK_HAVE_OPENCV
  vek::bench::AddRatio("BM_NearestEntry720pTo160x90", "BM_OpenCVNearest720pTo160x90", 1.5);
  vek::bench::AddRatio("BM_WeightedEntry720pTo160x90", "BM_OpenCVArea720pTo160x90", 2.0);
#endif
  return vek::bench::RunWithRatios(argc, argv);
}
