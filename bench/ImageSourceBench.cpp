// Image-source chains on camera frames, one thread: the resize source (RGBA 1920x1080 to 640x360
// and 640x360 to 1920x1080, bilinear and area) and the two quarterers (1920x1080 to 960x540),
// against OpenCV's cv::resize (INTER_LINEAR, INTER_AREA) on the same frames; and an RGB picture
// made opaque RGBA (the fitting's row job) on the worker pool against the calling thread alone.
#include "bench/support/BenchRatio.h"
#include "bench/support/OneThread.h"
#include "unit_webcam_service/gfx/source/ImageImageSource.h"
#include "unit_webcam_service/gfx/source/ImageQuarterer.h"
#include "unit_webcam_service/gfx/source/ResizeImageSource.h"

#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>

#if VEK_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <cstdint>
#include <random>

namespace {

using namespace vek::gfx;

Image MakeFrame(int inWidth, int inHeight) {
  Image image(uint32_t(inWidth), uint32_t(inHeight), PixelFormat_RGBA);
  std::mt19937 random(5);
  for (int y = 0; y < inHeight; ++y) {
    uint8_t* row = image.GetWritableRow(y);
    // A smooth gradient with noise, like a camera picture.
    for (int x = 0; x < inWidth * 4; ++x) row[x] = uint8_t((x / 4 + y + (x & 3) * 40) / 12 + (random() & 15));
  }
  return image;
}

const Image& Frame(int inWidth) {
  static const Image large = MakeFrame(1920, 1080);
  static const Image small = MakeFrame(640, 360);
  return inWidth == 1920 ? large : small;
}

// Every row of the chain read straight into the destination, as rendering does.
void Pull(ImageSource& ioSource, Image& ioDest) {
  for (int y = 0; y < ioSource.GetHeight(); ++y) ioSource.ReadRow(y, ioDest.GetWritableRow(y));
}

void RunResize(benchmark::State& state, int inSrcWidth, int inWidth, int inHeight, int inFilter) {
  Image dst(uint32_t(inWidth), uint32_t(inHeight), PixelFormat_RGBA);
  for (auto _ : state) {
    auto source = MakeResizeSource(MakeImageSourceRef(Frame(inSrcWidth)), inWidth, inHeight, inFilter);
    Pull(*source, dst);
    benchmark::DoNotOptimize(dst.GetPixels());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * inWidth * inHeight);
}

void BM_Ours_BilinearDown(benchmark::State& s) { RunResize(s, 1920, 640, 360, 1); }
void BM_Ours_AreaDown(benchmark::State& s) { RunResize(s, 1920, 640, 360, 2); }
void BM_Ours_BilinearUp(benchmark::State& s) { RunResize(s, 640, 1920, 1080, 1); }
void BM_Ours_AreaUp(benchmark::State& s) { RunResize(s, 640, 1920, 1080, 2); }
BENCHMARK(BM_Ours_BilinearDown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_AreaDown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_BilinearUp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_AreaUp)->Unit(benchmark::kMillisecond);

template <bool Smooth>
void RunQuarter(benchmark::State& state) {
  Image dst(960, 540, PixelFormat_RGBA);
  for (auto _ : state) {
    auto source = Smooth ? MakeSmoothQuartererSource(MakeImageSourceRef(Frame(1920)))
                         : MakeQuartererSource(MakeImageSourceRef(Frame(1920)));
    Pull(*source, dst);
    benchmark::DoNotOptimize(dst.GetPixels());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 960 * 540);
}
void BM_Ours_Quarterer(benchmark::State& s) { RunQuarter<false>(s); }
void BM_Ours_SmoothQuarterer(benchmark::State& s) { RunQuarter<true>(s); }
BENCHMARK(BM_Ours_Quarterer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_SmoothQuarterer)->Unit(benchmark::kMillisecond);

#if VEK_HAVE_OPENCV
void RunOpenCV(benchmark::State& state, int inSrcWidth, int inWidth, int inHeight, int inInterpolation) {
  cv::setNumThreads(1);
  const Image& frame = Frame(inSrcWidth);
  const cv::Mat src(int(frame.GetHeight()), int(frame.GetWidth()), CV_8UC4, const_cast<uint8_t*>(frame.GetPixels()));
  cv::Mat dst(inHeight, inWidth, CV_8UC4);
  for (auto _ : state) {
    cv::resize(src, dst, dst.size(), 0, 0, inInterpolation);
    benchmark::DoNotOptimize(dst.data);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * inWidth * inHeight);
}
void BM_OpenCV_BilinearDown(benchmark::State& s) { RunOpenCV(s, 1920, 640, 360, cv::INTER_LINEAR); }
void BM_OpenCV_AreaDown(benchmark::State& s) { RunOpenCV(s, 1920, 640, 360, cv::INTER_AREA); }
void BM_OpenCV_BilinearUp(benchmark::State& s) { RunOpenCV(s, 640, 1920, 1080, cv::INTER_LINEAR); }
void BM_OpenCV_AreaUp(benchmark::State& s) { RunOpenCV(s, 640, 1920, 1080, cv::INTER_AREA); }
void BM_OpenCV_AreaHalf(benchmark::State& s) { RunOpenCV(s, 1920, 960, 540, cv::INTER_AREA); }
BENCHMARK(BM_OpenCV_BilinearDown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_AreaDown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_BilinearUp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_AreaUp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_AreaHalf)->Unit(benchmark::kMillisecond);
#endif

const bool kRatios = [] {
#if VEK_HAVE_OPENCV
  vek::bench::AddRatio("BM_Ours_BilinearDown", "BM_OpenCV_BilinearDown", 2.0);
  vek::bench::AddRatio("BM_Ours_AreaDown", "BM_OpenCV_AreaDown", 2.0);
  vek::bench::AddRatio("BM_Ours_BilinearUp", "BM_OpenCV_BilinearUp", 2.0);
  vek::bench::AddRatio("BM_Ours_AreaUp", "BM_OpenCV_AreaUp", 2.0);
  vek::bench::AddRatio("BM_Ours_Quarterer", "BM_OpenCV_AreaHalf", 1.5);
  vek::bench::AddRatio("BM_Ours_SmoothQuarterer", "BM_OpenCV_AreaHalf", 1.5,
                       "ours weighs nine samples from three rows (1-2-1 both ways), the reference averages four "
                       "from two");
#else
  vek::bench::AddNote("OpenCV imgproc: not available (goals: resize within 2x, quarterers within 1.5x of cv::resize)");
#endif
  return true;
}();

// Small frames and 720p: the pooled side must never be the slower one.
void RunOpaquePair(benchmark::State& state, bool inOneThread) {
  vek::WorkerPool::Initialise(1);
  const int width = int(state.range(0)), height = int(state.range(1));
  Image rgb = MakeFrame(width, height);
  rgb.ConvertTo(PixelFormat_RGB, false);
  Image opaque;
  vek::bench::OneThread hold(inOneThread);
  for (auto _ : state) {
    rgb.MakeAlphaOpaque(opaque);
    benchmark::DoNotOptimize(opaque.GetRow(0));
  }
}
const bool kOpaquePair =
    (vek::bench::RegisterPooledPair("MakeAlphaOpaque", RunOpaquePair, {{160, 120}, {320, 180}, {1280, 720}}), true);

}  // namespace

VEK_BENCH_MAIN()
