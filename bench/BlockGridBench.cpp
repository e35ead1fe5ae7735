// The block matcher's grid steps: the warp of a 640x360 RGB frame by (2.5, -1.5) against OpenCV's
// warpAffine (translation, bilinear), on one thread and with all workers; the robust affine fit of
// 300 block vectors with 20 % outliers against OpenCV's estimateAffine2D (least median of
// squares); and the relaxation of a 40x23 grid, which no library offers (its time alone).
#include "bench/support/BenchRatio.h"
#include "bench/support/OneThread.h"
#include "unit_webcam_service/playtime/motion/blocks/AffineMotionFit.h"
#include "unit_webcam_service/playtime/motion/blocks/BasicStereoMatchFuncUtilsMC.h"
#include "unit_webcam_service/playtime/motion/blocks/GFX_Relaxation.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>
#ifdef VEK_HAVE_OPENCV
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <random>
#include <vector>

namespace {

using vek::gfx::Image;

constexpr int kWidth = 640, kHeight = 360;
constexpr double kShiftX = 2.5, kShiftY = -1.5;

Image Frame() {
  std::mt19937 random(7);
  Image image(kWidth, kHeight, vek::gfx::PixelFormat_RGB);
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = image.GetWritableRow(y);
    for (int i = 0; i < kWidth * 3; ++i) row[i] = uint8_t(random() % 251);
  }
  return image;
}

void Warp(benchmark::State& ioState, bool inOneThread) {
  const Image source = Frame();
  Image destination(kWidth, kHeight, vek::gfx::PixelFormat_RGB);
  vek::gfx::BasicStereoMatchFuncUtilsMC context;
  vek::bench::OneThread hold(inOneThread);
  for (auto _ : ioState) {
    context.WarpImage(source, Image(), destination, false, kShiftX, kShiftY, 1);
    benchmark::DoNotOptimize(destination.GetPixels());
  }
}

// Block centres of a 20 x 15 grid moved by a small affine map; every fifth vector is wild.
void Vectors(std::vector<vek::gfx::Point2d>& outFrom, std::vector<vek::gfx::Point2d>& outTo) {
  std::mt19937 random(5);
  std::uniform_real_distribution<double> wild(-30.0, 30.0), noise(-0.3, 0.3);
  for (int i = 0; i < 300; ++i) {
    const double x = 16.0 + 32.0 * (i % 20), y = 12.0 + 24.0 * (i / 20);
    outFrom.push_back({x, y});
    double tx = 1.01 * x + 0.02 * y + 2.0 + noise(random), ty = -0.015 * x + 0.99 * y - 1.0 + noise(random);
    if (i % 5 == 3) {
      tx += wild(random) + 12.0;
      ty += wild(random) - 12.0;
    }
    outTo.push_back({tx, ty});
  }
}

void Fit(benchmark::State& ioState) {
  std::vector<vek::gfx::Point2d> from, to;
  Vectors(from, to);
  double xRow[3], yRow[3], residual = 0.0;
  for (auto _ : ioState) {
    residual = vek::gfx::FitAffineMotion(true, from, to, xRow, yRow);
    benchmark::DoNotOptimize(xRow);
  }
  ioState.counters["a"] = xRow[0];
  ioState.counters["residual"] = residual;
}

// A smooth field with two far distractors per block and a wrong vector leading every eleventh.
std::vector<vek::gfx::MacroBlock> Grid(int inNx, int inNy) {
  std::vector<vek::gfx::MacroBlock> blocks(size_t(inNx * inNy));
  for (int r = 0; r < inNy; ++r)
    for (int c = 0; c < inNx; ++c) {
      vek::gfx::MacroBlock& block = blocks[size_t(r * inNx + c)];
      const double x = 2 + 0.05 * c, y = -1 + 0.04 * r;
      const bool outlier = (c * 7 + r * 3) % 11 == 0;
      const vek::gfx::MotionCandidate truth{x, y, outlier ? 0.3 : 0.5}, wrong{x + 30, y - 20, outlier ? 0.5 : 0.2},
          far{x - 40, y + 35, 0.2};
      block.candidates = outlier ? std::vector{wrong, truth, far} : std::vector{truth, wrong, far};
      block.candidateCount = 3;
      block.state = vek::gfx::MacroBlockState_Candidates;
      block.width = block.height = 16;
    }
  return blocks;
}

void Relax(benchmark::State& ioState, bool inOneThread) {
  constexpr int kNx = 40, kNy = 23;
  const std::vector<vek::gfx::MacroBlock> original = Grid(kNx, kNy);
  std::vector<vek::gfx::NeighbourOffset> offsets(9);
  vek::gfx::BuildRelaxationOffsets(kNx, offsets);
  vek::bench::OneThread hold(inOneThread);
  for (auto _ : ioState) {
    ioState.PauseTiming();
    std::vector<vek::gfx::MacroBlock> blocks = original;
    ioState.ResumeTiming();
    vek::gfx::GFX_Relaxation relaxation;
    relaxation.Relax({kNx, kNy}, blocks.data(), offsets);
    benchmark::DoNotOptimize(blocks.data());
  }
}

#ifdef VEK_HAVE_OPENCV
void OpenCVWarp(benchmark::State& ioState, int inThreads) {
  cv::setNumThreads(inThreads);
  const Image source = Frame();
  const cv::Mat input(kHeight, kWidth, CV_8UC3, const_cast<uint8_t*>(source.GetPixels()), size_t(source.GetStride()));
  cv::Mat output(kHeight, kWidth, CV_8UC3);
  // dst(x, y) = src(x + 2.5, y - 1.5), as the warp samples.
  const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, kShiftX, 0, 1, kShiftY);
  for (auto _ : ioState) {
    cv::warpAffine(input, output, shift, output.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_TRANSPARENT);
    benchmark::DoNotOptimize(output.data);
  }
  cv::setNumThreads(-1);
}

void OpenCVFit(benchmark::State& ioState) {
  cv::setNumThreads(1);
  std::vector<vek::gfx::Point2d> from, to;
  Vectors(from, to);
  std::vector<cv::Point2f> cvFrom, cvTo;
  for (size_t i = 0; i < from.size(); ++i) {
    cvFrom.emplace_back(float(from[i].x), float(from[i].y));
    cvTo.emplace_back(float(to[i].x), float(to[i].y));
  }
  cv::Mat model;
  for (auto _ : ioState) {
    model = cv::estimateAffine2D(cvFrom, cvTo, cv::noArray(), cv::LMEDS);
    benchmark::DoNotOptimize(model.data);
  }
  if (!model.empty()) ioState.counters["a"] = model.at<double>(0, 0);
  cv::setNumThreads(-1);
}
#endif

using vek::bench::RegisterRealTime;

}  // namespace

int main(int argc, char** argv) {
  vek::WorkerPool::InitialiseWithCount(3, vek::GetProcessorCount());
  RegisterRealTime("WarpOneThread", [](benchmark::State& s) { Warp(s, true); });
  RegisterRealTime("WarpPooled", [](benchmark::State& s) { Warp(s, false); });
  RegisterRealTime("FitAffineMotion", Fit);
  benchmark::RegisterBenchmark("RelaxOneThread", [](benchmark::State& s) { Relax(s, true); })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("RelaxPooled", [](benchmark::State& s) { Relax(s, false); })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
#ifdef VEK_HAVE_OPENCV
  RegisterRealTime("OpenCVWarpOneThread", [](benchmark::State& s) { OpenCVWarp(s, 1); });
  RegisterRealTime("OpenCVWarpThreaded", [](benchmark::State& s) { OpenCVWarp(s, -1); });
  RegisterRealTime("OpenCVEstimateAffine2D", OpenCVFit);
  vek::bench::AddRatio("WarpOneThread/real_time", "OpenCVWarpOneThread/real_time", 1.5);
  vek::bench::AddRatio("WarpPooled/real_time", "OpenCVWarpThreaded/real_time", 1.5);
  vek::bench::AddRatio("FitAffineMotion/real_time", "OpenCVEstimateAffine2D/real_time", 1.0);
#else
  vek::bench::AddNote("OpenCV is missing: no reference to compare with");
#endif
  return vek::bench::RunWithRatios(argc, argv);
}
