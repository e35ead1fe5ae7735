// Loading a camera frame into the engine's per-frame context: NewInput of a 1280 x 720 "RGB" frame
// with its 320 x 180 processing image and history bit 0 (the full-resolution grey copy) on one
// thread, against OpenCV's cvtColor RGB2GRAY of the frame plus a copy of the processing image.
// Goal: at most 1.5x.
#include "bench/support/BenchRatio.h"
#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>

#if VEK_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#endif

#include <cstdint>
#include <random>

namespace {

using namespace vek::gfx;

constexpr int kWidth = 1280, kHeight = 720, kSmallWidth = 320, kSmallHeight = 180;

Image Noise(int inWidth, int inHeight, uint32_t inSeed) {
  Image image(uint32_t(inWidth), uint32_t(inHeight), PixelFormat_RGB);
  std::mt19937 random(inSeed);
  for (int y = 0; y < inHeight; ++y) {
    uint8_t* row = image.GetWritableRow(y);
    for (int x = 0; x < inWidth * 3; ++x) row[x] = uint8_t(random());
  }
  return image;
}

void BM_NewInput(benchmark::State& state) {
  vek::WorkerPool::InitialiseWithCount(3, vek::GetProcessorCount());
  const Image full = Noise(kWidth, kHeight, 720);
  const Image small = Noise(kSmallWidth, kSmallHeight, 180);
  lumora::PlayTimeContext context;
  context.SetProcessingSize(kSmallWidth, kSmallHeight, false);
  // Holding the pool keeps the work on this thread.
  const int held = vek::WorkerPool::Acquire();
  for (auto _ : state) {
    context.NewInput(small, full, lumora::PlayTimeContext::kHistoryFullGrey);
    benchmark::DoNotOptimize(context.mFullGrey.GetPixels());
    benchmark::ClobberMemory();
  }
  if (held > 0) vek::WorkerPool::Release();
  state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_NewInput)->Unit(benchmark::kMicrosecond);

#if VEK_HAVE_OPENCV
void BM_OpenCVGreyAndCopy(benchmark::State& state) {
  cv::setNumThreads(1);
  const Image full = Noise(kWidth, kHeight, 720);
  const Image small = Noise(kSmallWidth, kSmallHeight, 180);
  const cv::Mat fullMat(kHeight, kWidth, CV_8UC3, const_cast<uint8_t*>(full.GetPixels()), size_t(full.GetStride()));
  const cv::Mat smallMat(kSmallHeight, kSmallWidth, CV_8UC3, const_cast<uint8_t*>(small.GetPixels()),
                         size_t(small.GetStride()));
  cv::Mat grey, copy;
  for (auto _ : state) {
    cv::cvtColor(fullMat, grey, cv::COLOR_RGB2GRAY);
    smallMat.copyTo(copy);
    benchmark::DoNotOptimize(grey.data);
    benchmark::DoNotOptimize(copy.data);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_OpenCVGreyAndCopy)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

int main(int argc, char** argv) {
#if VEK_HAVE_OPENCV
  vek::bench::AddRatio("BM_NewInput", "BM_OpenCVGreyAndCopy", 1.5);
#endif
  return vek::bench::RunWithRatios(argc, argv);
}
