// The min/max filter at radius 12 on 1280x720 grey against OpenCV's erosion plus dilation with a
// 25x25 rectangle, both on one thread; the three 3x3 count filters at 256x144 against an
// unnormalised 3x3 box filter plus a threshold; the maximiser at 256x144 (no reference: its time is
// reported against a 1 ms budget).
#include "bench/support/BenchRatio.h"
#include "unit_webcam_service/playtime/core/Maximiser.h"
#include "unit_webcam_service/playtime/core/MinMaxFilter.h"
#include "unit_webcam_service/playtime/engine/templates/Filters3x3.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>
#ifdef VEK_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

namespace {

using vek::gfx::Image;
using vek::gfx::ImageView;

// A smooth picture with noise, closer to a camera frame than pure noise (whose extremes leave every
// window often).
Image Picture(int inWidth, int inHeight, int inChannels) {
  Image image(uint32_t(inWidth), uint32_t(inHeight),
              inChannels == 3 ? vek::gfx::PixelFormat_RGB : vek::gfx::PixelFormat_UInt8);
  std::mt19937 generator(7);
  for (int y = 0; y < inHeight; ++y) {
    uint8_t* row = image.GetWritableRow(y);
    for (int x = 0; x < inWidth * inChannels; ++x) {
      const double wave = 128.0 + 90.0 * std::sin(x * 0.013 + y * 0.021) * std::cos(y * 0.017 - x * 0.004);
      row[x] = uint8_t(std::clamp(wave + double(int(generator() % 21) - 10), 0.0, 255.0));
    }
  }
  return image;
}

void BM_MinMaxFilterR12(benchmark::State& state) {
  const Image source = Picture(1280, 720, 1);
  Image out(1280, 720, vek::gfx::PixelFormat_GreyAlpah8);
  // The pool held by this thread: every pass runs on it alone.
  const bool held = vek::WorkerPool::Acquire() > 0;
  for (auto _ : state) {
    vek::gfx::MinMaxFilter(ImageView<vek::gfx::vekA>(source), 12, ImageView<vek::gfx::vekAA>::Writable(out));
    benchmark::DoNotOptimize(out.GetRow(0));
  }
  if (held) vek::WorkerPool::Release();
}
BENCHMARK(BM_MinMaxFilterR12)->Unit(benchmark::kMillisecond)->UseRealTime();

// A depth-like input for the count filters: most pixels 0 or 255, some in between.
Image Depth(int inWidth, int inHeight) {
  Image image = Picture(inWidth, inHeight, 1);
  for (int y = 0; y < inHeight; ++y) {
    uint8_t* row = image.GetWritableRow(y);
    for (int x = 0; x < inWidth; ++x) row[x] = row[x] < 80 ? 0 : row[x] > 200 ? 255 : row[x];
  }
  return image;
}

void BM_CountFilters3x3(benchmark::State& state) {
  const Image source = Depth(256, 144);
  Image out(256, 144, vek::gfx::PixelFormat_UInt8);
  const ImageView<vek::gfx::vekA> in(source);
  const auto view = ImageView<vek::gfx::vekA>::Writable(out);
  for (auto _ : state) {
    vek::gfx::DesparkleFilter3x3(in, view);
    vek::gfx::ErodeFilter3x3(in, view);
    vek::gfx::EmptyNeighbourhoodFilter3x3(in, view);
    benchmark::DoNotOptimize(out.GetRow(0));
  }
}
BENCHMARK(BM_CountFilters3x3)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_MaximiserProcess(benchmark::State& state) {
  const Image colour = Picture(256, 144, 3);
  Image seeds(256, 144, vek::gfx::PixelFormat_UInt8);
  for (int y = 0; y < 144; ++y) {
    for (int x = 0; x < 256; ++x) {
      const int d = (x - 128) * (x - 128) + (y - 72) * (y - 72);
      seeds.GetWritableRow(y)[x] = d < 40 * 40 ? 255 : d < 55 * 55 ? 128 : 0;
    }
  }
  auto maximiser = vek::gfx::CreateMaximiser(256, 144);
  Image values = seeds;
  for (auto _ : state) {
    state.PauseTiming();
    values = seeds;
    const auto view = ImageView<vek::gfx::vekA>::Writable(values);
    state.ResumeTiming();
    maximiser->SetParameters(32, 23, 10, 768);
    maximiser->Process(ImageView<vek::gfx::vekBGR>(colour), view, 255.0, 0.0);
    benchmark::DoNotOptimize(values.GetRow(0));
  }
}
BENCHMARK(BM_MaximiserProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef VEK_HAVE_OPENCV
void BM_OpenCVErodeDilate25(benchmark::State& state) {
  cv::setNumThreads(1);
  const Image source = Picture(1280, 720, 1);
  const cv::Mat in(720, 1280, CV_8UC1, const_cast<uint8_t*>(source.GetPixels()), size_t(source.GetStride()));
  const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(25, 25));
  cv::Mat low, high;
  for (auto _ : state) {
    cv::erode(in, low, kernel);
    cv::dilate(in, high, kernel);
    benchmark::DoNotOptimize(low.data);
    benchmark::DoNotOptimize(high.data);
  }
}
BENCHMARK(BM_OpenCVErodeDilate25)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenCVBoxThreshold3x3(benchmark::State& state) {
  cv::setNumThreads(1);
  const Image source = Depth(256, 144);
  const cv::Mat in(144, 256, CV_8UC1, const_cast<uint8_t*>(source.GetPixels()), size_t(source.GetStride()));
  cv::Mat tests, counts, out;
  for (auto _ : state) {
    // The same three jobs: a per-pixel test, an unnormalised 3x3 sum and a threshold, three times.
    for (int k = 0; k < 3; ++k) {
      cv::threshold(in, tests, 0, 1, cv::THRESH_BINARY);
      cv::boxFilter(tests, counts, -1, cv::Size(3, 3), cv::Point(-1, -1), false, cv::BORDER_REPLICATE);
      cv::threshold(counts, out, 4, 255, cv::THRESH_BINARY);
    }
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BM_OpenCVBoxThreshold3x3)->Unit(benchmark::kMicrosecond)->UseRealTime();
#endif

}  // namespace

int main(int argc, char** argv) {
  vek::WorkerPool::Initialise(1);
#ifdef VEK_HAVE_OPENCV
  vek::bench::AddRatio("BM_MinMaxFilterR12/real_time", "BM_OpenCVErodeDilate25/real_time", 1.5);
  vek::bench::AddRatio("BM_CountFilters3x3/real_time", "BM_OpenCVBoxThreshold3x3/real_time", 1.5);
#endif
  vek::bench::AddNote("BM_MaximiserProcess: budget 1 ms at 256x144");
  return vek::bench::RunWithRatios(argc, argv);
}
