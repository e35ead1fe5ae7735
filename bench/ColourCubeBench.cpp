// The colour cube at 640x480 RGB: painting in LQ and HQ against OpenCV's back projection over a
// 16x16x16 histogram (the same per-pixel cell lookup; HQ blends eight cells where it reads one),
// and learning against OpenCV's histogram of the same cells. HQ paints on one thread and on the
// whole worker pool.
#include "bench/support/BenchData.h"
#include "bench/support/BenchRatio.h"
#include "bench/support/OneThread.h"
#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/cubes/colour/ColourCube.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>
#ifdef VEK_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using vek::gfx::ColourCube;
using vek::gfx::Image;

constexpr int kWidth = 640;
constexpr int kHeight = 480;

struct Frame {
  Image colour;
  Image grey;
};

const Frame& GetFrame() {
  static const Frame frame = [] {
    std::vector<uint8_t> camera(size_t(kWidth) * kHeight * 4);
    vek::bench::FillCameraPicture(camera.data(), kWidth, kHeight);
    Frame f{Image(kWidth, kHeight, vek::gfx::PixelFormat_RGB), Image(kWidth, kHeight, vek::gfx::PixelFormat_UInt8)};
    for (int y = 0; y < kHeight; ++y) {
      uint8_t* colour = f.colour.GetWritableRow(y);
      uint8_t* grey = f.grey.GetWritableRow(y);
      for (int x = 0; x < kWidth; ++x) {
        for (int c = 0; c < 3; ++c) colour[3 * x + c] = camera[(size_t(y) * kWidth + size_t(x)) * 4 + size_t(c)];
        const double d = std::hypot(x - kWidth / 2.0, y - kHeight / 2.0) - kHeight / 3.0;
        grey[x] = uint8_t(std::fmax(0.0, std::fmin(255.0, 128.0 - d * 20.0)));
      }
    }
    return f;
  }();
  return frame;
}

void BM_ColourCubeApply(benchmark::State& state) {
  const int mode = int(state.range(0));
  const bool oneThread = state.range(1) == 1;
  const Frame& frame = GetFrame();
  ColourCube cube(128);
  cube.ProcessColourDepths(frame.colour, frame.grey, 0.0f);
  cube.SetQualityMode(mode);
  Image out(kWidth, kHeight, vek::gfx::PixelFormat_UInt8);
  vek::bench::OneThread hold(oneThread);
  for (auto _ : state) cube.Apply(frame.colour, out);
}
// Mode (0 LQ, 1 MQ, 2 HQ), then 1 for one thread or 0 for the whole pool.
BENCHMARK(BM_ColourCubeApply)->Args({0, 1})->Args({1, 1})->Args({2, 1})->Args({2, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ColourCubeLearn(benchmark::State& state) {
  const Frame& frame = GetFrame();
  ColourCube cube(128);
  cube.SetQualityMode(int(state.range(0)));
  for (auto _ : state) cube.ProcessColourDepths(frame.colour, frame.grey, 1.0f);
}
BENCHMARK(BM_ColourCubeLearn)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef VEK_HAVE_OPENCV
const int kChannels[] = {0, 1, 2};
const int kBins[] = {16, 16, 16};
const float kRange[] = {0.0f, 256.0f};
const float* kRanges[] = {kRange, kRange, kRange};

cv::Mat ColourMat() {
  const Frame& frame = GetFrame();
  return cv::Mat(kHeight, kWidth, CV_8UC3, const_cast<uint8_t*>(frame.colour.GetRow(0)), size_t(frame.colour.GetStride()));
}

void BM_OpenCVBackProject(benchmark::State& state) {
  const cv::Mat colour = ColourMat();
  cv::Mat histogram;
  cv::calcHist(&colour, 1, kChannels, cv::Mat(), histogram, 3, kBins, kRanges);
  cv::Mat out;
  for (auto _ : state) cv::calcBackProject(&colour, 1, kChannels, histogram, out, kRanges);
}
BENCHMARK(BM_OpenCVBackProject)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenCVCalcHist(benchmark::State& state) {
  const cv::Mat colour = ColourMat();
  cv::Mat histogram;
  for (auto _ : state) cv::calcHist(&colour, 1, kChannels, cv::Mat(), histogram, 3, kBins, kRanges);
}
BENCHMARK(BM_OpenCVCalcHist)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

int main(int argc, char** argv) {
  vek::WorkerPool::Initialise(1);
#ifdef VEK_HAVE_OPENCV
  vek::bench::AddRatio("BM_ColourCubeApply/0/1/real_time", "BM_OpenCVBackProject/real_time", 1.5);
  vek::bench::AddRatio("BM_ColourCubeApply/1/1/real_time", "BM_OpenCVBackProject/real_time");
  vek::bench::AddRatio("BM_ColourCubeApply/2/1/real_time", "BM_OpenCVBackProject/real_time", 4.0);
  vek::bench::AddRatio("BM_ColourCubeApply/2/0/real_time", "BM_OpenCVBackProject/real_time", 4.0);
  vek::bench::AddRatio("BM_ColourCubeLearn/0/real_time", "BM_OpenCVCalcHist/real_time", 2.0);
  vek::bench::AddRatio("BM_ColourCubeLearn/1/real_time", "BM_OpenCVCalcHist/real_time");
  vek::bench::AddRatio("BM_ColourCubeLearn/2/real_time", "BM_OpenCVCalcHist/real_time");
#endif
  vek::bench::AddNote("workers of the pool: " + std::to_string(vek::WorkerPool::GetWorkerCount()));
  return vek::bench::RunWithRatios(argc, argv);
}
