// The high-quality source-and-depth task on a 1280 x 720 picture on one thread: the one-time layer
// build (blur map, colour repair at depth edges; budget 2 s) and one view of a stereo pair drawn
// into a BGRA target (splatting, hole filling, edge blur, conversion; budget 300 ms). No library
// does this job, so the times are reported against their budgets alone.
#include "bench/support/BenchRatio.h"
#include "unit_webcam_service/render/GfxSurfaceBase.h"
#include "unit_webcam_service/render/MyCPU3D.h"
#include "unit_webcam_service/render/PackedPixel.h"
#include "unit_webcam_service/render/RenderTask.h"
#include "unit_webcam_service/render/SourceLayerPreparation.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr uint32_t kWidth = 1280, kHeight = 720;

// A textured picture with a near box and a nearer disc in front of a sloping background, so the
// repair has edges of every direction to work on.
struct Scene {
  Scene() : colour(kWidth, kHeight, vek::gfx::PixelFormat_RGB), depth(kWidth, kHeight, vek::gfx::PixelFormat_UInt8) {
    for (uint32_t y = 0; y < kHeight; ++y) {
      uint8_t* c = colour.GetWritableRow(int(y));
      uint8_t* d = depth.GetWritableRow(int(y));
      for (uint32_t x = 0; x < kWidth; ++x) {
        const double dx = double(x) - 700.0, dy = double(y) - 380.0;
        const bool disc = dx * dx + dy * dy < 150.0 * 150.0;
        const bool box = x > 250 && x < 600 && y > 150 && y < 550;
        d[x] = disc ? 240 : box ? 170 : uint8_t(20 + y / 12);
        c[3 * x] = uint8_t(128 + 100 * std::sin(x * 0.05 + (disc ? 2.0 : 0.0)));
        c[3 * x + 1] = uint8_t(128 + 100 * std::sin(y * 0.07 + (box ? 1.0 : 0.0)));
        c[3 * x + 2] = uint8_t(box ? 200 : disc ? 40 : 128 + 60 * std::sin((x + y) * 0.02));
      }
    }
  }
  vek::gfx::Image colour, depth;
};

const Scene& TheScene() {
  static const Scene scene;
  return scene;
}

void BM_LayerBuild1280x720(benchmark::State& state) {
  const Scene& scene = TheScene();
  for (auto _ : state) {
    std::vector<lumora::SourceDepthLayer> layers;
    vek::gfx::Image blur;
    benchmark::DoNotOptimize(lumora::CreateLayeredSourceDepth(scene.colour, scene.depth, layers, blur));
  }
}

void BM_View1280x720(benchmark::State& state) {
  const Scene& scene = TheScene();
  vek::gfx::Image target(kWidth, kHeight, vek::gfx::PixelFormat_BGRA);
  lumora::MyCPU3D<lumora::PackedPixel<8>> device;
  device.SetTarget(&target);
  device.SetRenderFlags(0x80);
  lumora::SrcDepthRenderTask* task = device.CreateSrcDepthRenderTask(scene.colour.GetDescriptor());
  lumora::GfxSurfaceBase source, depth;
  source.SetImage(scene.colour, 0);
  depth.SetImage(scene.depth, 0);
  task->SetSource(&source);
  task->SetDepth(&depth);
  const vek::gfx::IntRect all{0, 0, int32_t(kWidth), int32_t(kHeight)};
  task->SetRects(all, all, nullptr);
  task->SetDepthStrength(1.0);
  task->SetConvergence(0.5);
  task->RenderView(0, 2, 1.0);  // the layer build, outside the timing
  int view = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(task->RenderView(view, 2, 1.0));
    view ^= 1;
  }
  task->Release();
}

}  // namespace

int main(int argc, char** argv) {
  vek::WorkerPool::Initialise(1);
  benchmark::RegisterBenchmark("BM_LayerBuild1280x720", BM_LayerBuild1280x720)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("BM_View1280x720", BM_View1280x720)->Unit(benchmark::kMillisecond)->UseRealTime();
  vek::bench::AddNote("BM_LayerBuild1280x720: budget 2000 ms on one thread (no library reference; real time above)");
  vek::bench::AddNote("BM_View1280x720: budget 300 ms a view on one thread (no library reference; real time above)");
  return vek::bench::RunWithRatios(argc, argv);
}
