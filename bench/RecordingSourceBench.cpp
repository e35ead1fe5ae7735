// The recording source's two picture jobs: a 1920 x 1080 RGB frame scaled into its 640 x 360 tile
// (as each wrapped source's delivery thread does) against cv::resize with INTER_LINEAR, both on one
// thread, and a 1280 x 720 preview composed from four such tiles against its budget.
#include "bench/support/BenchRatio.h"
#include "bench/support/OneThread.h"
#include "unit_webcam_service/gfx/image/TripleBuffer.h"
#include "unit_webcam_service/sources/SaveSource.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>
#ifdef VEK_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

using vek::gfx::Image;

// Smooth gradients with noise, like a camera picture.
Image Frame() {
  Image image(1920, 1080, vek::gfx::PixelFormat_RGB);
  std::mt19937 generator(7);
  for (int y = 0; y < 1080; ++y) {
    uint8_t* row = image.GetWritableRow(y);
    for (int x = 0; x < 1920 * 3; ++x)
      row[x] = static_cast<uint8_t>((x / 3) / 8 + y / 5 + (x % 3) * 40 + int(generator() % 24));
  }
  return image;
}

void BM_ScaleToTile(benchmark::State& state) {
  const Image frame = Frame();
  vek::gfx::TripleBuffer tiles(1);
  vek::bench::OneThread alone;
  for (auto _ : state) benchmark::DoNotOptimize(lumora::SaveSource::ScaleToTile(frame, 640, 360, tiles));
}
BENCHMARK(BM_ScaleToTile)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ComposePreview(benchmark::State& state) {
  const Image frame = Frame();
  std::vector<std::unique_ptr<vek::gfx::TripleBuffer>> buffers;
  std::vector<vek::gfx::TripleBuffer*> tiles;
  for (int i = 0; i < 4; ++i) {
    buffers.push_back(std::make_unique<vek::gfx::TripleBuffer>(1));
    lumora::SaveSource::ScaleToTile(frame, 640, 360, *buffers.back());
    tiles.push_back(buffers.back().get());
  }
  lumora::SaveSource::Grid grid;
  lumora::SaveSource::ComputeGrid(4, 0, 0, 0, 0, grid);
  Image composite(uint32_t(grid.mColumns * grid.mTileWidth), uint32_t(grid.mRows * grid.mTileHeight),
                  vek::gfx::PixelFormat_RGB);
  for (auto _ : state) {
    lumora::SaveSource::Compose(composite, grid, tiles);
    benchmark::DoNotOptimize(composite.GetRow(0));
  }
}
BENCHMARK(BM_ComposePreview)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef VEK_HAVE_OPENCV
void BM_OpenCVResizeLinear(benchmark::State& state) {
  const Image frame = Frame();
  const cv::Mat in(1080, 1920, CV_8UC3, const_cast<uint8_t*>(frame.GetRow(0)), size_t(frame.GetStride()));
  cv::Mat out;
  cv::setNumThreads(1);
  for (auto _ : state) cv::resize(in, out, cv::Size(640, 360), 0, 0, cv::INTER_LINEAR);
}
BENCHMARK(BM_OpenCVResizeLinear)->Unit(benchmark::kMicrosecond)->UseRealTime();
#endif

}  // namespace

int main(int argc, char** argv) {
  vek::WorkerPool::Initialise(1);
#ifdef VEK_HAVE_OPENCV
  vek::bench::AddRatio("BM_ScaleToTile/real_time", "BM_OpenCVResizeLinear/real_time", 2.0,
                       "ours also takes and hands back the tile buffer's slot");
#else
  vek::bench::AddNote("OpenCV is missing: no reference for the tile scaling");
#endif
  vek::bench::AddNote("BM_ComposePreview budget: under 3 ms a 1280x720 preview of four 640x360 tiles (its real time above)");
  return vek::bench::RunWithRatios(argc, argv);
}
