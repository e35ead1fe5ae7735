// The source-and-depth task at 1080p on one thread: one view (bilinear and nearest) against
// OpenCV's remap over the same per-pixel shift, the direct multi-view render against its budget,
// and the decaying maximum spread against a 3x3 dilation.
#include "bench/support/BenchRatio.h"
#include "unit_webcam_service/io/SpreadDecayingMax.h"
#include "unit_webcam_service/render/CPUSrcDepthRenderTask.h"
#include "unit_webcam_service/render/GfxSurfaceBase.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>
#ifdef VEK_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kMinShift = -6, kMaxShift = 10;

vek::gfx::Image Noise() {
  vek::gfx::Image image(kWidth, kHeight, vek::gfx::PixelFormat_BGRA);
  std::mt19937 generator(3);
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = image.GetWritableRow(y);
    for (int x = 0; x < kWidth * 4; ++x) row[x] = static_cast<uint8_t>(generator());
  }
  return image;
}

// A depth of smooth hills with flat stretches, like a person in front of a wall.
vek::gfx::Image Depth() {
  vek::gfx::Image depth(kWidth, kHeight, vek::gfx::PixelFormat_UInt8);
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = depth.GetWritableRow(y);
    for (int x = 0; x < kWidth; ++x) {
      const double dx = (x - kWidth * 0.5) / (kWidth * 0.2), dy = (y - kHeight * 0.6) / (kHeight * 0.5);
      const double d = std::sqrt(dx * dx + dy * dy);
      row[x] = d < 1.0 ? uint8_t(200 - 60 * d + 10 * std::sin(x * 0.05)) : uint8_t(40);
    }
  }
  return depth;
}

using BGRA = lumora::PackedPixel<8>;

struct Scene {
  Scene(uint32_t inRenderFlags, uint32_t inLayout) : source(Noise()), depth(Depth()), target(kWidth, kHeight, 8) {
    lumora::DisplayConfig config;
    config.mLayoutFlags = inLayout;
    device.SetDisplayConfig(config);
    device.SetRenderFlags(inRenderFlags);
    device.SetTarget(&target);
    task = std::make_unique<lumora::CPUSrcDepthRenderTask<BGRA>>(&device, source.GetDescriptor());
    lumora::GfxSurfaceBase sourceSurface, depthSurface;
    sourceSurface.SetImage(source, 0);
    depthSurface.SetImage(depth, 0);
    task->SetSource(&sourceSurface);
    task->SetDepth(&depthSurface);
    task->SetRects(vek::gfx::IntRect{0, 0, kWidth, kHeight}, vek::gfx::IntRect{0, 0, kWidth, kHeight}, nullptr);
    task->SetMinShift(kMinShift);
    task->SetMaxShift(kMaxShift);
  }
  vek::gfx::Image source, depth, target;
  lumora::MyCPU3D<BGRA> device;
  std::unique_ptr<lumora::CPUSrcDepthRenderTask<BGRA>> task;
};

void BM_RenderViewBilinear(benchmark::State& state) {
  Scene scene(0x41, 0x100);
  for (auto _ : state) benchmark::DoNotOptimize(scene.task->RenderView(0, 2, 1.0));
}
BENCHMARK(BM_RenderViewBilinear)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RenderViewNearest(benchmark::State& state) {
  Scene scene(0x01, 0x100);
  for (auto _ : state) benchmark::DoNotOptimize(scene.task->RenderView(0, 2, 1.0));
}
BENCHMARK(BM_RenderViewNearest)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RenderDirectMultiView(benchmark::State& state) {
  Scene scene(0x01, 0x004);
  for (auto _ : state) benchmark::DoNotOptimize(scene.task->RenderDirect(1.0));
}
BENCHMARK(BM_RenderDirectMultiView)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SpreadDecayingMax(benchmark::State& state) {
  const vek::gfx::Image depth = Depth();
  vek::gfx::Image out(kWidth, kHeight, vek::gfx::PixelFormat_UInt8);
  for (auto _ : state)
    benchmark::DoNotOptimize(vek::gfx::SpreadDecayingMax(depth.GetPixels(), depth.GetDescriptor(), out.GetWritablePixels(),
                                                         out.GetDescriptor(), kWidth, kMaxShift - kMinShift, true));
}
BENCHMARK(BM_SpreadDecayingMax)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef VEK_HAVE_OPENCV
// The shift of each pixel's own depth, as the single view applies it: x - (z x 256 x range + Z0 x 65536) / 65536.
void Remap(benchmark::State& state, int inInterpolation) {
  cv::setNumThreads(1);
  const vek::gfx::Image source = Noise(), depth = Depth();
  const cv::Mat in(kHeight, kWidth, CV_8UC4, const_cast<uint8_t*>(source.GetRow(0)), size_t(source.GetStride()));
  cv::Mat mapX(kHeight, kWidth, CV_32FC1), mapY(kHeight, kWidth, CV_32FC1), out;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const int z = depth.GetRow(y)[x];
      mapX.at<float>(y, x) = float(x - (z * 256 * (kMaxShift - kMinShift) + kMinShift * 65536) / 65536.0);
      mapY.at<float>(y, x) = float(y);
    }
  for (auto _ : state) cv::remap(in, out, mapX, mapY, inInterpolation, cv::BORDER_REPLICATE);
}

void BM_OpenCVRemapLinear(benchmark::State& state) { Remap(state, cv::INTER_LINEAR); }
BENCHMARK(BM_OpenCVRemapLinear)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenCVRemapNearest(benchmark::State& state) { Remap(state, cv::INTER_NEAREST); }
BENCHMARK(BM_OpenCVRemapNearest)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenCVDilate3x3(benchmark::State& state) {
  cv::setNumThreads(1);
  const vek::gfx::Image depth = Depth();
  const cv::Mat in(kHeight, kWidth, CV_8UC1, const_cast<uint8_t*>(depth.GetRow(0)), size_t(depth.GetStride()));
  cv::Mat out;
  const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
  for (auto _ : state) cv::dilate(in, out, kernel);
}
BENCHMARK(BM_OpenCVDilate3x3)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

int main(int argc, char** argv) {
  vek::WorkerPool::Initialise(1);
#ifdef VEK_HAVE_OPENCV
  vek::bench::AddRatio("BM_RenderViewBilinear/real_time", "BM_OpenCVRemapLinear/real_time", 1.5);
  vek::bench::AddRatio("BM_RenderViewNearest/real_time", "BM_OpenCVRemapNearest/real_time", 1.5);
  vek::bench::AddRatio("BM_SpreadDecayingMax/real_time", "BM_OpenCVDilate3x3/real_time", 1.5,
                       "ours spreads every value with a falloff up to 31 pixels along its row (five doubling "
                       "passes) and then down and up the columns; the 3x3 dilation reaches one pixel in one pass");
#endif
  vek::bench::AddNote("BM_RenderDirectMultiView: budget 12 ms per 1080p frame on one thread");
  return vek::bench::RunWithRatios(argc, argv);
}
