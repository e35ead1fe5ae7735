// The two-view global motion estimator on a 640x360 pair (the coffee photo and a copy moved by a
// small affine map), as the depth stage runs it (mode 1, step 5, probability written), against
// OpenCV's affine ECC alignment of the same pair with its default criteria. Both sides are timed
// on one thread and with all workers; the analysis also on the pool against the calling thread at
// 160x120, 320x180 and 720p.
#include "bench/support/BenchPhotos.h"
#include "bench/support/BenchRatio.h"
#include "bench/support/OneThread.h"
#include "tests/support/TestData.h"
#include "unit_webcam_service/playtime/motion/global/SimplifiedTwoViewGlobalMotion.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>
#ifdef VEK_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/video/tracking.hpp>
#endif

#include <algorithm>
#include <cmath>

namespace {

using vek::gfx::Image;

constexpr int kWidth = 640, kHeight = 360;

// current(x, y) = previous at a small affine map of (x, y) about the centre, bilinear, edges
// repeated.
Image Current(const Image& inPrevious) {
  const int width = int(inPrevious.GetWidth()), height = int(inPrevious.GetHeight());
  Image image(uint32_t(width), uint32_t(height), vek::gfx::PixelFormat_UInt8);
  const double cx = width * 0.5, cy = height * 0.5;
  auto at = [&](int inX, int inY) {
    return double(inPrevious.GetRow(std::clamp(inY, 0, height - 1))[std::clamp(inX, 0, width - 1)]);
  };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double px = cx + 1.6 + 1.008 * (x - cx) + 0.006 * (y - cy);
      const double py = cy - 0.9 - 0.005 * (x - cx) + 0.995 * (y - cy);
      const int x0 = int(std::floor(px)), y0 = int(std::floor(py));
      const double fx = px - x0, fy = py - y0;
      const double top = at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx;
      const double bottom = at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx;
      image.GetWritableRow(y)[x] = uint8_t(std::lround(top * (1 - fy) + bottom * fy));
    }
  return image;
}

void RunFastAnalyse(benchmark::State& ioState, bool inOneThread, int inWidth, int inHeight) {
  const Image previous = vek::bench::CoffeeGrey(inWidth, inHeight), current = Current(previous);
  Image probability(uint32_t(inWidth), uint32_t(inHeight), vek::gfx::PixelFormat_UInt8);
  vek::gfx::SimplifiedTwoViewGlobalMotion motion;
  motion.CanAnalyse(inWidth, inHeight);
  motion.SetMode(1);
  motion.SetStep(5);
  vek::bench::OneThread hold(inOneThread);
  bool found = false;
  for (auto _ : ioState) {
    found = motion.FastAnalyse(current, previous, probability, 0);
    benchmark::DoNotOptimize(probability.GetPixels());
  }
  ioState.counters["fitted"] = found ? 1.0 : 0.0;
  ioState.counters["x0"] = motion.GetCurrentModel().mX[0];
}

void FastAnalyse(benchmark::State& ioState, bool inOneThread) { RunFastAnalyse(ioState, inOneThread, kWidth, kHeight); }

void SizedFastAnalyse(benchmark::State& ioState, bool inOneThread) {
  RunFastAnalyse(ioState, inOneThread, int(ioState.range(0)), int(ioState.range(1)));
}

#ifdef VEK_HAVE_OPENCV
void OpenCVEcc(benchmark::State& ioState, int inThreads) {
  cv::setNumThreads(inThreads);
  const Image previous = vek::bench::CoffeeGrey(kWidth, kHeight), current = Current(previous);
  const cv::Mat templateImage(kHeight, kWidth, CV_8UC1, const_cast<uint8_t*>(current.GetPixels()), size_t(current.GetStride()));
  const cv::Mat input(kHeight, kWidth, CV_8UC1, const_cast<uint8_t*>(previous.GetPixels()), size_t(previous.GetStride()));
  cv::Mat warp;
  double correlation = 0.0;
  for (auto _ : ioState) {
    warp = cv::Mat::eye(2, 3, CV_32F);
    try {
      correlation = cv::findTransformECC(templateImage, input, warp, cv::MOTION_AFFINE);
    } catch (const cv::Exception&) {
      correlation = -1.0;
    }
    benchmark::DoNotOptimize(warp.data);
  }
  ioState.counters["correlation"] = correlation;
  cv::setNumThreads(-1);
}
#endif

void Register(const char* inName, void (*inRun)(benchmark::State&)) {
  vek::bench::RegisterRealTime(inName, inRun, benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  vek::WorkerPool::InitialiseWithCount(3, vek::GetProcessorCount());
  if (!vek::testing::FindTestData(vek::testing::data::kCoffee))
    vek::bench::AddNote("coffee photo absent: a synthetic texture stands in");
  Register("FastAnalyseOneThread", [](benchmark::State& s) { FastAnalyse(s, true); });
  Register("FastAnalysePooled", [](benchmark::State& s) { FastAnalyse(s, false); });
  vek::bench::RegisterPooledPair("FastAnalyse", SizedFastAnalyse, {{160, 120}, {320, 180}, {1280, 720}});
#ifdef VEK_HAVE_OPENCV
  Register("OpenCVEccOneThread", [](benchmark::State& s) { OpenCVEcc(s, 1); });
  Register("OpenCVEccThreaded", [](benchmark::State& s) { OpenCVEcc(s, -1); });
  vek::bench::AddRatio("FastAnalyseOneThread/real_time", "OpenCVEccOneThread/real_time", 0.5);
  vek::bench::AddRatio("FastAnalysePooled/real_time", "OpenCVEccThreaded/real_time", 0.5);
#else
  vek::bench::AddNote("OpenCV's video module is missing: no reference to compare with");
#endif
  return vek::bench::RunWithRatios(argc, argv);
}
