// Depth post-processing at 320x180: the edge-aware smoother (8 passes) against OpenCV's
// bilateralFilter (diameter 5) on the same depth and frame, one thread each; occlusion methods 0
// and 17 and the segment blobber on all workers, reported in ms against their budgets (no library
// does these jobs).
#include "bench/support/BenchRatio.h"
#include "bench/support/OneThread.h"
#include "unit_webcam_service/playtime/depth/cleanup/BlobStatsRunner.h"
#include "unit_webcam_service/playtime/depth/cleanup/DepthSmoothing.h"
#include "unit_webcam_service/playtime/depth/occlusion/Occlusion.h"
#include "unit_webcam_service/playtime/depth/cleanup/SegmentBlobber.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>
#ifdef VEK_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 180;

// A textured frame with a few flat shapes, and a depth that rises down the frame.
vek::gfx::Image Frame() {
  vek::gfx::Image frame(kWidth, kHeight, vek::gfx::PixelFormat_RGB);
  std::mt19937 generator(5);
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = frame.GetWritableRow(y);
    for (int x = 0; x < kWidth; ++x) {
      const bool shape = (x / 40 + y / 30) % 3 == 0;
      const int v = shape ? 200 : int(110 + 40 * std::sin(x * 0.13) * std::cos(y * 0.09));
      row[3 * x] = uint8_t(v);
      row[3 * x + 1] = uint8_t(std::min(255, v / 2 + int(generator() % 7)));
      row[3 * x + 2] = uint8_t(255 - v);
    }
  }
  return frame;
}

vek::gfx::Image Depth() {
  vek::gfx::Image depth(kWidth, kHeight, vek::gfx::PixelFormat_UInt8);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) depth.GetWritableRow(y)[x] = uint8_t(y * 255 / (kHeight - 1) ^ (x & 8));
  return depth;
}

using vek::bench::OneThread;

void RefineDepthPasses(benchmark::State& ioState) {
  const vek::gfx::Image frame = Frame(), start = Depth();
  vek::gfx::Image depth;
  for (auto _ : ioState) {
    depth.AssignDetached(start);
    vek::gfx::ProcessUltraSmoothHQ(frame, depth, false, 8);
    benchmark::DoNotOptimize(depth.GetPixels());
  }
}

void Occlusion(benchmark::State& ioState, int inMethod) {
  const vek::gfx::Image frame = Frame();
  vek::gfx::Image out;
  for (auto _ : ioState) {
    vek::gfx::ProcessOcclusion(frame, out, inMethod);
    benchmark::DoNotOptimize(out.GetPixels());
  }
}

void Blobber(benchmark::State& ioState) {
  const vek::gfx::Image frame = Frame();
  vek::gfx::Image depth = Depth();
  std::unique_ptr<vek::gfx::SegmentBlobber> blobber(vek::gfx::CreateSegmentBlobber());
  blobber->GetSegments(frame, 1.0f);
  for (auto _ : ioState) {
    blobber->GetSegments(frame, 0.1f);
    blobber->UpdateSegmentDepths(depth);
    blobber->GetSoftDepthImage(frame, depth);
    benchmark::DoNotOptimize(depth.GetPixels());
  }
}

#ifdef VEK_HAVE_OPENCV
void OpenCVBilateral(benchmark::State& ioState) {
  cv::setNumThreads(1);
  const vek::gfx::Image start = Depth();
  const cv::Mat depth(kHeight, kWidth, CV_8UC1, const_cast<uint8_t*>(start.GetPixels()), size_t(start.GetStride()));
  cv::Mat out;
  for (auto _ : ioState) {
    cv::bilateralFilter(depth, out, 5, 30.0, 5.0);
    benchmark::DoNotOptimize(out.data);
  }
}
#endif

// The hair search's weighted statistics over a window the size of the frame.
void BlobStatsSized(benchmark::State& ioState, bool inOneThread) {
  const int width = int(ioState.range(0)), height = int(ioState.range(1));
  std::vector<uint8_t> pixels(size_t(3 * width * height));
  std::mt19937 random(11);
  for (uint8_t& p : pixels) p = uint8_t(random());
  vek::gfx::BlobStatsRunner runner;
  runner.mWindow = {0, 0, width, height};
  runner.mPixels = pixels.data();
  runner.mStride = 3 * width;
  runner.mColour[0] = 120;
  runner.mColour[1] = 90;
  runner.mColour[2] = 60;
  runner.mCentreX = width / 2;
  runner.mCentreY = height / 2;
  runner.mHalfWidth = width / 2;
  runner.mHalfHeight = height / 2;
  OneThread hold(inOneThread);
  for (auto _ : ioState) benchmark::DoNotOptimize(runner.Run());
}

}  // namespace

int main(int argc, char** argv) {
  vek::WorkerPool::Initialise(1);
  benchmark::RegisterBenchmark("RefineDepth8PassesOneThread", [](benchmark::State& s) {
    OneThread hold;
    RefineDepthPasses(s);
  })->Unit(benchmark::kMicrosecond)->UseRealTime();
  benchmark::RegisterBenchmark("OcclusionMethod0", [](benchmark::State& s) { Occlusion(s, 0); })
      ->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("OcclusionMethod17", [](benchmark::State& s) { Occlusion(s, 17); })
      ->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("SegmentBlobber", [](benchmark::State& s) { Blobber(s); })
      ->Unit(benchmark::kMillisecond)->UseRealTime();
  vek::bench::AddNote("budgets: OcclusionMethod0 2 ms, OcclusionMethod17 1 ms, SegmentBlobber 2 ms (all workers)");
#ifdef VEK_HAVE_OPENCV
  benchmark::RegisterBenchmark("OpenCVBilateralD5OneThread", [](benchmark::State& s) { OpenCVBilateral(s); })
      ->Unit(benchmark::kMicrosecond)->UseRealTime();
  vek::bench::AddRatio("RefineDepth8PassesOneThread/real_time", "OpenCVBilateralD5OneThread/real_time", 1.5);
#else
  vek::bench::AddNote("OpenCV is missing: no reference to compare with");
#endif
  vek::bench::RegisterPooledPair("BlobStatsSized", BlobStatsSized, {{160, 120}, {320, 180}, {1280, 720}});
  return vek::bench::RunWithRatios(argc, argv);
}
