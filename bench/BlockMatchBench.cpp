// The block search of the macro-block matcher on a 640 x 360 grey frame (the coffee photo, or a
// smooth synthetic texture when the test data is absent) and its copy displaced by (3, -2): a +-4
// full search of every 16 x 16 block whose 24 x 24 window lies inside the frame, against OpenCV's
// template match (squared differences) over the same windows with its minimum taken, both on one
// thread. The descent search's time and the positions it scores per block are reported beside.
#include "bench/support/BenchPhotos.h"
#include "bench/support/BenchRatio.h"
#include "tests/support/TestData.h"
#include "unit_webcam_service/playtime/motion/blocks/BasicStereoMatchFuncUtilsMC.h"

#include "vek/PixelFormat.h"

#include <benchmark/benchmark.h>
#ifdef VEK_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <algorithm>
#include <random>
#include <vector>

namespace {

using vek::gfx::Image;
using vek::gfx::IntPair;

constexpr int kWidth = 640, kHeight = 360, kBlock = 16, kRadius = 4;

// B(u, v) = A(u - 3, v + 2): a block at p of A lies at p + (3, -2) of B.
Image Displaced(const Image& inA) {
  Image b(kWidth, kHeight, vek::gfx::PixelFormat_UInt8);
  for (int v = 0; v < kHeight; ++v)
    for (int u = 0; u < kWidth; ++u)
      b.GetWritableRow(v)[u] = inA.GetRow(std::clamp(v + 2, 0, kHeight - 1))[std::clamp(u - 3, 0, kWidth - 1)];
  return b;
}

// Blocks whose window of +-4 lies inside the frame.
std::vector<IntPair> Blocks() {
  std::vector<IntPair> blocks;
  for (int y = 0; y + kBlock <= kHeight; y += kBlock)
    for (int x = 0; x + kBlock <= kWidth; x += kBlock)
      if (x >= kRadius && y >= kRadius && x + kBlock + kRadius <= kWidth && y + kBlock + kRadius <= kHeight)
        blocks.push_back({x, y});
  return blocks;
}

struct Inputs {
  Image mA = vek::bench::CoffeeGrey(kWidth, kHeight);
  Image mB = Displaced(mA);
  std::vector<IntPair> mBlocks = Blocks();
};

const Inputs& GetInputs() {
  static const Inputs inputs;
  return inputs;
}

void BM_FullSearch(benchmark::State& state) {
  const Inputs& in = GetInputs();
  const Image none;
  const vek::gfx::SearchPattern pattern(kRadius, kRadius);
  std::vector<vek::gfx::MotionCandidate> results;
  int64_t found = 0;
  for (auto _ : state) {
    found = 0;
    for (const IntPair block : in.mBlocks) {
      vek::gfx::BasicStereoMatchFuncUtilsMC context;
      context.FullSearch(in.mA, in.mB, none, none, {0, 0}, {0, 0}, 8, pattern, {0, 0}, {kBlock, kBlock}, block, results,
                         0, none);
      found += results[0].x == 3.0 && results[0].y == -2.0;
    }
    benchmark::DoNotOptimize(found);
  }
  state.counters["blocks"] = double(in.mBlocks.size());
  state.counters["found(3,-2)"] = double(found);
}
BENCHMARK(BM_FullSearch)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DescentSearch(benchmark::State& state) {
  const Inputs& in = GetInputs();
  const Image none;
  const vek::gfx::SearchPattern pattern(kRadius, kRadius);
  std::vector<vek::gfx::MotionCandidate> results;
  std::vector<IntPair> visited;
  int64_t scored = 0, found = 0;
  for (auto _ : state) {
    scored = found = 0;
    for (const IntPair block : in.mBlocks) {
      vek::gfx::BasicStereoMatchFuncUtilsMC context;
      visited.clear();
      context.DescentSearch(in.mA, in.mB, none, none, {0, 0}, {0, 0}, 8, pattern, {0, 0}, {kBlock, kBlock}, block,
                            visited, 25, results, 0, none);
      scored += int64_t(visited.size());
      found += !results.empty() && results[0].x == 3.0 && results[0].y == -2.0;
    }
    benchmark::DoNotOptimize(scored);
  }
  state.counters["scored/block"] = double(scored) / double(in.mBlocks.size());
  state.counters["found(3,-2)"] = double(found);
}
BENCHMARK(BM_DescentSearch)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef VEK_HAVE_OPENCV
void BM_OpenCVMatchTemplate(benchmark::State& state) {
  const Inputs& in = GetInputs();
  cv::setNumThreads(1);
  const cv::Mat a(kHeight, kWidth, CV_8UC1, const_cast<uint8_t*>(in.mA.GetRow(0)), size_t(in.mA.GetStride()));
  const cv::Mat b(kHeight, kWidth, CV_8UC1, const_cast<uint8_t*>(in.mB.GetRow(0)), size_t(in.mB.GetStride()));
  cv::Mat result;
  int64_t found = 0;
  for (auto _ : state) {
    found = 0;
    for (const IntPair block : in.mBlocks) {
      const cv::Mat templ = a(cv::Rect(block.mX, block.mY, kBlock, kBlock));
      const cv::Mat window = b(cv::Rect(block.mX - kRadius, block.mY - kRadius, kBlock + 2 * kRadius, kBlock + 2 * kRadius));
      cv::matchTemplate(window, templ, result, cv::TM_SQDIFF);
      cv::Point best;
      cv::minMaxLoc(result, nullptr, nullptr, &best, nullptr);
      found += best.x - kRadius == 3 && best.y - kRadius == -2;
    }
    benchmark::DoNotOptimize(found);
  }
  state.counters["found(3,-2)"] = double(found);
}
BENCHMARK(BM_OpenCVMatchTemplate)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

int main(int argc, char** argv) {
  if (!vek::testing::FindTestData(vek::testing::data::kCoffee))
    vek::bench::AddNote("coffee photo absent: a synthetic texture stands in");
#ifdef VEK_HAVE_OPENCV
  vek::bench::AddRatio("BM_FullSearch/real_time", "BM_OpenCVMatchTemplate/real_time", 1.0);
#else
  vek::bench::AddNote("OpenCV absent: the full search has no reference");
#endif
  return vek::bench::RunWithRatios(argc, argv);
}
