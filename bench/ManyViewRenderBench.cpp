// The many-view task at 1080p BGRA on one thread: the direct column-interleaved and sub-pixel
// renders against one pass that reads their views and reads and writes the target (and, as
// information, a memcpy of the target), and one 960 x 1080 view scaled to 1920 x 1080 with
// half-pixel sampling against libyuv's bilinear ARGBScale of the same tile.
#include "bench/support/BenchRatio.h"
#include "unit_webcam_service/io/StereoLayout.h"
#include "unit_webcam_service/render/CPUManyViewRenderer.h"
#include "unit_webcam_service/render/GfxSurfaceBase.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>
#ifdef VEK_HAVE_LIBYUV
#include <libyuv/scale_argb.h>
#endif

#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

using BGRA = lumora::PackedPixel<8>;

vek::gfx::Image Noise(int inWidth, int inHeight, uint32_t inSeed) {
  vek::gfx::Image image(uint32_t(inWidth), uint32_t(inHeight), vek::gfx::PixelFormat_BGRA);
  std::mt19937 generator(inSeed);
  for (int y = 0; y < inHeight; ++y) {
    uint8_t* row = image.GetWritableRow(y);
    for (int x = 0; x < inWidth * 4; ++x) row[x] = static_cast<uint8_t>(generator());
  }
  return image;
}

// A device drawing into a 1080p target with the given layout and render flags.
struct Display {
  Display(uint32_t inLayout, uint32_t inRenderFlags) : target(kWidth, kHeight, vek::gfx::PixelFormat_BGRA) {
    lumora::DisplayConfig config;
    config.mLayoutFlags = inLayout;
    config.mSubpixelPitch = 4.5;
    config.mSubpixelSlant = 3.0;
    device.SetDisplayConfig(config);
    device.SetRenderFlags(inRenderFlags);
    device.SetTarget(&target);
  }
  vek::gfx::Image target;
  lumora::MyCPU3D<BGRA> device;
};

void BM_DirectColumnInterleaved(benchmark::State& state) {
  // Two 1080p views side by side in one composite, separated by 8 pixels.
  Display display(0x701, 0);
  const vek::gfx::Image composite = Noise(2 * kWidth, kHeight, 1);
  vek::gfx::StereoLayout layout;
  layout.mColumns = 2;
  lumora::CPUManyViewRenderer<BGRA> task(&display.device, composite.GetDescriptor(), layout);
  lumora::GfxSurfaceBase surface;
  surface.SetImage(composite, 0);
  task.SetSource(&surface);
  task.SetRects(vek::gfx::IntRect{0, 0, kWidth, kHeight}, vek::gfx::IntRect{0, 0, kWidth, kHeight}, nullptr);
  task.SetMaxShift(8);
  for (auto _ : state) benchmark::DoNotOptimize(task.RenderDirect(1.0));
}
BENCHMARK(BM_DirectColumnInterleaved)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DirectSubpixelInterleaved(benchmark::State& state) {
  // Four 1080p view pictures.
  Display display(0x004, 0);
  std::vector<vek::gfx::Image> views;
  for (uint32_t v = 0; v < 4; ++v) views.push_back(Noise(kWidth, kHeight, 10 + v));
  lumora::CPUManyViewRenderer<BGRA> task(&display.device, views[0].GetDescriptor(), 4);
  for (int v = 0; v < 4; ++v) {
    lumora::GfxSurfaceBase surface;
    surface.SetImage(views[size_t(v)], 0);
    task.SetViewSource(v, &surface);
  }
  task.SetRects(vek::gfx::IntRect{0, 0, kWidth, kHeight}, vek::gfx::IntRect{0, 0, kWidth, kHeight}, nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(task.RenderDirect(1.0));
}
BENCHMARK(BM_DirectSubpixelInterleaved)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemcpyTarget(benchmark::State& state) {
  const vek::gfx::Image source = Noise(kWidth, kHeight, 2);
  vek::gfx::Image target(kWidth, kHeight, vek::gfx::PixelFormat_BGRA);
  uint8_t* out = target.GetWritablePixels();
  for (auto _ : state) {
    std::memcpy(out, source.GetPixels(), size_t(kWidth) * kHeight * 4);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemcpyTarget)->Unit(benchmark::kMillisecond)->UseRealTime();

template <int Views>
void XorInto(uint8_t* __restrict ioOut, const uint8_t* const* inViews, size_t inBytes) {
  const uint8_t* __restrict a = inViews[0];
  const uint8_t* __restrict b = inViews[1];
  const uint8_t* __restrict c = inViews[Views > 2 ? 2 : 0];
  const uint8_t* __restrict d = inViews[Views > 2 ? 3 : 0];
  for (size_t i = 0; i < inBytes; ++i) {
    if constexpr (Views == 2) ioOut[i] = uint8_t(ioOut[i] ^ a[i] ^ b[i]);
    else ioOut[i] = uint8_t(ioOut[i] ^ a[i] ^ b[i] ^ c[i] ^ d[i]);
  }
}

// The least an interleave of that many views moves: every byte of the views read once, the target
// read and written (its fourth bytes are kept), in one vectorisable pass.
template <int Views>
void BM_StreamViewsIntoTarget(benchmark::State& state) {
  std::vector<vek::gfx::Image> views;
  for (uint32_t v = 0; v < Views; ++v) views.push_back(Noise(kWidth, kHeight, 10 + v));
  vek::gfx::Image target(kWidth, kHeight, vek::gfx::PixelFormat_BGRA);
  const size_t bytes = size_t(kWidth) * kHeight * 4;
  const uint8_t* in[Views];
  for (int v = 0; v < Views; ++v) in[v] = views[size_t(v)].GetPixels();
  uint8_t* out = target.GetWritablePixels();
  for (auto _ : state) {
    XorInto<Views>(out, in, bytes);
    benchmark::ClobberMemory();
  }
}
BENCHMARK_TEMPLATE(BM_StreamViewsIntoTarget, 2)->Name("BM_StreamTwoViewsIntoTarget")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_StreamViewsIntoTarget, 4)->Name("BM_StreamFourViewsIntoTarget")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RenderViewHalfPixel(benchmark::State& state) {
  // The left tile of a side-by-side composite doubled in width.
  Display display(0x100, 0x08);
  const vek::gfx::Image composite = Noise(kWidth, kHeight, 3);
  vek::gfx::StereoLayout layout;
  layout.mColumns = 2;
  lumora::CPUManyViewRenderer<BGRA> task(&display.device, composite.GetDescriptor(), layout);
  lumora::GfxSurfaceBase surface;
  surface.SetImage(composite, 0);
  task.SetSource(&surface);
  task.SetRects(vek::gfx::IntRect{0, 0, kWidth / 2, kHeight}, vek::gfx::IntRect{0, 0, kWidth, kHeight}, nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(task.RenderView(0, 2, 1.0));
}
BENCHMARK(BM_RenderViewHalfPixel)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef VEK_HAVE_LIBYUV
void BM_LibyuvARGBScaleBilinear(benchmark::State& state) {
  const vek::gfx::Image composite = Noise(kWidth, kHeight, 3);
  vek::gfx::Image target(kWidth, kHeight, vek::gfx::PixelFormat_BGRA);
  uint8_t* out = target.GetWritablePixels();
  for (auto _ : state)
    benchmark::DoNotOptimize(libyuv::ARGBScale(composite.GetPixels(), composite.GetStride(), kWidth / 2, kHeight, out,
                                               kWidth * 4, kWidth, kHeight, libyuv::kFilterBilinear));
}
BENCHMARK(BM_LibyuvARGBScaleBilinear)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

int main(int argc, char** argv) {
  vek::WorkerPool::Initialise(1);
  // The goals are against the least each render must move; a memcpy of one picture moves less than
  // any interleave can, so its lines are information.
  vek::bench::AddRatio("BM_DirectColumnInterleaved/real_time", "BM_StreamTwoViewsIntoTarget/real_time", 1.5);
  vek::bench::AddRatio("BM_DirectSubpixelInterleaved/real_time", "BM_StreamFourViewsIntoTarget/real_time", 1.5);
  vek::bench::AddRatio("BM_DirectColumnInterleaved/real_time", "BM_MemcpyTarget/real_time", 0.0,
                       "ours reads a two-view composite of twice the target's size and keeps the target's fourth "
                       "bytes, memcpy copies one picture");
  vek::bench::AddRatio("BM_DirectSubpixelInterleaved/real_time", "BM_MemcpyTarget/real_time", 0.0,
                       "ours reads four views of the target's size, memcpy one");
#ifdef VEK_HAVE_LIBYUV
  vek::bench::AddRatio("BM_RenderViewHalfPixel/real_time", "BM_LibyuvARGBScaleBilinear/real_time", 2.0,
                       "ours averages at most two pixels per output pixel, libyuv blends four");
#else
  vek::bench::AddNote("BM_RenderViewHalfPixel: libyuv not found, no reference");
#endif
  return vek::bench::RunWithRatios(argc, argv);
}
