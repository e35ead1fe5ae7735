// BoxBlur radius 20 on 1080p BGRA against OpenCV's box blur with replicated borders, on one thread
// and on the worker pool.
#include "bench/support/BenchRatio.h"
#include "unit_webcam_service/gfx/filters/BoxBlur.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>
#ifdef VEK_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>

namespace {

vek::gfx::Image Noise() {
  vek::gfx::Image image(1920, 1080, vek::gfx::PixelFormat_BGRA);
  std::mt19937 generator(3);
  for (int y = 0; y < 1080; ++y) {
    uint8_t* row = image.GetWritableRow(y);
    for (int x = 0; x < 1920 * 4; ++x) row[x] = static_cast<uint8_t>(generator());
  }
  return image;
}

void BM_BoxBlurPooled(benchmark::State& state) {
  const vek::gfx::Image source = Noise();
  vek::gfx::Image out;
  for (auto _ : state) benchmark::DoNotOptimize(vek::gfx::BoxBlur(source, 20, out));
}
BENCHMARK(BM_BoxBlurPooled)->Unit(benchmark::kMillisecond)->UseRealTime();

// The pool held by this thread: every job runs on it alone.
void BM_BoxBlurOneThread(benchmark::State& state) {
  const vek::gfx::Image source = Noise();
  vek::gfx::Image out;
  const bool held = vek::WorkerPool::Acquire() > 0;
  for (auto _ : state) benchmark::DoNotOptimize(vek::gfx::BoxBlur(source, 20, out));
  if (held) vek::WorkerPool::Release();
}
BENCHMARK(BM_BoxBlurOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef VEK_HAVE_OPENCV
void BM_OpenCVBlurOneThread(benchmark::State& state) {
  const vek::gfx::Image source = Noise();
  const cv::Mat in(1080, 1920, CV_8UC4, const_cast<uint8_t*>(source.GetRow(0)), size_t(source.GetStride()));
  cv::Mat out;
  cv::setNumThreads(1);
  for (auto _ : state) cv::blur(in, out, cv::Size(41, 41), cv::Point(-1, -1), cv::BORDER_REPLICATE);
}
BENCHMARK(BM_OpenCVBlurOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

int main(int argc, char** argv) {
  vek::WorkerPool::Initialise(1);
#ifdef VEK_HAVE_OPENCV
  vek::bench::AddRatio("BM_BoxBlurOneThread/real_time", "BM_OpenCVBlurOneThread/real_time", 1.5);
#endif
  vek::bench::AddRatio("BM_BoxBlurPooled/real_time", "BM_BoxBlurOneThread/real_time",
                       1.0 / (0.6 * std::max(vek::WorkerPool::GetWorkerCount(), 1)));
  return vek::bench::RunWithRatios(argc, argv);
}
