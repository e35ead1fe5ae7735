// BoxBlur radius 20 on 1080p BGRA against OpenCV's box blur with replicated borders, on one thread
// and on the worker pool; radius 1 on a 720p 3-byte frame (the background blur's last pass) against
// the same 3 x 3 box on one thread; every box blur on the pool against the calling thread alone.
#include "bench/support/BenchRatio.h"
#include "bench/support/OneThread.h"
#include "unit_webcam_service/gfx/filters/BoxBlur.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>
#ifdef VEK_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>
#include <cstring>
#include <random>
#include <string>

namespace {

vek::gfx::Image Noise(int inWidth = 1920, int inHeight = 1080, int32_t inFormat = vek::gfx::PixelFormat_BGRA,
                      uint32_t inSeed = 3) {
  vek::gfx::Image image(uint32_t(inWidth), uint32_t(inHeight), inFormat);
  std::mt19937 generator(inSeed);
  const int bytes = inWidth * image.GetBytesPerPixel();
  for (int y = 0; y < inHeight; ++y) {
    uint8_t* row = image.GetWritableRow(y);
    for (int x = 0; x < bytes; ++x) row[x] = static_cast<uint8_t>(generator());
  }
  return image;
}

void BM_BoxBlurPooled(benchmark::State& state) {
  const vek::gfx::Image source = Noise();
  vek::gfx::Image out;
  for (auto _ : state) benchmark::DoNotOptimize(vek::gfx::BoxBlur(source, 20, out));
}
BENCHMARK(BM_BoxBlurPooled)->Unit(benchmark::kMillisecond)->UseRealTime();

// The pool held by this thread: every job runs on it alone.
void BM_BoxBlurOneThread(benchmark::State& state) {
  const vek::gfx::Image source = Noise();
  vek::gfx::Image out;
  const bool held = vek::WorkerPool::Acquire() > 0;
  for (auto _ : state) benchmark::DoNotOptimize(vek::gfx::BoxBlur(source, 20, out));
  if (held) vek::WorkerPool::Release();
}
BENCHMARK(BM_BoxBlurOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

vek::gfx::Image Noise720RGB() { return Noise(1280, 720, vek::gfx::PixelFormat_RGB, 7); }

void BM_BoxBlurRadius1OneThread(benchmark::State& state) {
  const vek::gfx::Image source = Noise720RGB();
  vek::gfx::Image out(1280, 720, vek::gfx::PixelFormat_RGB);
  const bool held = vek::WorkerPool::Acquire() > 0;
  for (auto _ : state) benchmark::DoNotOptimize(vek::gfx::BoxBlur(source, 1, out));
  if (held) vek::WorkerPool::Release();
}
BENCHMARK(BM_BoxBlurRadius1OneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef VEK_HAVE_OPENCV
void BM_OpenCVBlur3x3OneThread(benchmark::State& state) {
  const vek::gfx::Image source = Noise720RGB();
  const cv::Mat in(720, 1280, CV_8UC3, const_cast<uint8_t*>(source.GetRow(0)), size_t(source.GetStride()));
  cv::Mat out(720, 1280, CV_8UC3);
  cv::setNumThreads(1);
  for (auto _ : state) cv::blur(in, out, cv::Size(3, 3), cv::Point(-1, -1), cv::BORDER_REPLICATE);
}
BENCHMARK(BM_OpenCVBlur3x3OneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenCVBlurOneThread(benchmark::State& state) {
  const vek::gfx::Image source = Noise();
  const cv::Mat in(1080, 1920, CV_8UC4, const_cast<uint8_t*>(source.GetRow(0)), size_t(source.GetStride()));
  cv::Mat out;
  cv::setNumThreads(1);
  for (auto _ : state) cv::blur(in, out, cv::Size(41, 41), cv::Point(-1, -1), cv::BORDER_REPLICATE);
}
BENCHMARK(BM_OpenCVBlurOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// A person-like matte: an ellipse of 255 with a soft band, 0 around it (about 90 % uniform).
vek::gfx::Image Matte(int inWidth, int inHeight) {
  vek::gfx::Image matte(uint32_t(inWidth), uint32_t(inHeight), vek::gfx::PixelFormat_UInt8);
  for (int y = 0; y < inHeight; ++y) {
    uint8_t* row = matte.GetWritableRow(y);
    for (int x = 0; x < inWidth; ++x) {
      const double dx = (x - inWidth * 0.5) / (inWidth * 0.22), dy = (y - inHeight * 0.6) / (inHeight * 0.45);
      const double d = std::sqrt(dx * dx + dy * dy);
      row[x] = d < 0.97 ? 255 : d > 1.03 ? 0 : uint8_t(255 * (1.03 - d) / 0.06);
    }
  }
  return matte;
}

void BM_AlphaWeightedBoxBlur(benchmark::State& state) {
  const vek::gfx::Image frame = Noise();
  vek::gfx::Image source(1280, 720, vek::gfx::PixelFormat_BGRA);
  for (int y = 0; y < 720; ++y) std::memcpy(source.GetWritableRow(y), frame.GetRow(y), 1280 * 4);
  const vek::gfx::Image weight = Matte(1280, 720);
  vek::gfx::Image out;
  for (auto _ : state) benchmark::DoNotOptimize(vek::gfx::AlphaWeightedBoxBlur(source, weight, 12.5, 15, 765, out));
}
BENCHMARK(BM_AlphaWeightedBoxBlur)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef VEK_HAVE_OPENCV
// OpenCV's normalised box filter of weight x image and of the weight, then the division.
void BM_OpenCVWeightedBoxFilter(benchmark::State& state) {
  const vek::gfx::Image frame = Noise();
  const cv::Mat image = cv::Mat(1080, 1920, CV_8UC4, const_cast<uint8_t*>(frame.GetRow(0)), size_t(frame.GetStride()))(cv::Rect(0, 0, 1280, 720));
  const vek::gfx::Image matte = Matte(1280, 720);
  const cv::Mat weight8(720, 1280, CV_8UC1, const_cast<uint8_t*>(matte.GetRow(0)), size_t(matte.GetStride()));
  cv::Mat weight, weighted, sumImage, sumWeight, result;
  for (auto _ : state) {
    weight8.convertTo(weight, CV_32F, -1.0, 255.0);
    image.convertTo(weighted, CV_32FC4);
    std::vector<cv::Mat> channels;
    cv::split(weighted, channels);
    for (cv::Mat& channel : channels) channel = channel.mul(weight);
    cv::merge(channels, weighted);
    cv::boxFilter(weighted, sumImage, -1, cv::Size(25, 25), cv::Point(-1, -1), false, cv::BORDER_CONSTANT);
    cv::boxFilter(weight, sumWeight, -1, cv::Size(25, 25), cv::Point(-1, -1), false, cv::BORDER_CONSTANT);
    cv::cvtColor(sumWeight, sumWeight, cv::COLOR_GRAY2BGRA);
    cv::divide(sumImage, sumWeight, result);
    benchmark::DoNotOptimize(result.data);
  }
}
BENCHMARK(BM_OpenCVWeightedBoxFilter)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

void BM_BlockTagBoxBlurMatte(benchmark::State& state) {
  const vek::gfx::Image matte = Matte(1920, 1080);
  uint8_t curve[256];
  for (int v = 0; v < 256; ++v) curve[v] = uint8_t(v);
  vek::gfx::Image out(1920, 1080, vek::gfx::PixelFormat_UInt8);
  for (auto _ : state) benchmark::DoNotOptimize(vek::gfx::BlockTagBoxBlur(matte, 12, curve, out));
}
BENCHMARK(BM_BlockTagBoxBlurMatte)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BoxBlurMatte(benchmark::State& state) {
  const vek::gfx::Image matte = Matte(1920, 1080);
  vek::gfx::Image out;
  for (auto _ : state) benchmark::DoNotOptimize(vek::gfx::BoxBlur(matte, 12, out));
}
BENCHMARK(BM_BoxBlurMatte)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every box blur on the pool and on the calling thread alone, on two small frames (about where the
// pool starts to gain) and on 720p: the pooled side must never be the slower one.
struct PooledStage {
  const char* mName;
  bool (*mRun)(const vek::gfx::Image& inSource, const vek::gfx::Image& inMatte, vek::gfx::Image& ioOut);
  int32_t mFormat;
};

const uint8_t* IdentityCurve() {
  static const auto curve = [] {
    std::vector<uint8_t> c(256);
    for (int v = 0; v < 256; ++v) c[size_t(v)] = uint8_t(v);
    return c;
  }();
  return curve.data();
}

const PooledStage kPooledStages[] = {
    {"BoxBlurBGRA20", [](const auto& s, const auto&, auto& o) { return vek::gfx::BoxBlur(s, 20, o); },
     vek::gfx::PixelFormat_BGRA},
    {"BoxBlurRGB1", [](const auto& s, const auto&, auto& o) { return vek::gfx::BoxBlur(s, 1, o); },
     vek::gfx::PixelFormat_RGB},
    {"BoxBlurGrey12", [](const auto& s, const auto&, auto& o) { return vek::gfx::BoxBlur(s, 12, o); },
     vek::gfx::PixelFormat_UInt8},
    {"BoxBlurInt32R5", [](const auto& s, const auto&, auto& o) { return vek::gfx::BoxBlur(s, 5, o); },
     vek::gfx::PixelFormat_Int32},
    {"MaskedBoxBlurBGRA8", [](const auto& s, const auto& m, auto& o) { return vek::gfx::AlphaBoxBlur(s, m, 8, o); },
     vek::gfx::PixelFormat_BGRA},
    {"WeightedBoxBlurBGRA",
     [](const auto& s, const auto& m, auto& o) { return vek::gfx::AlphaWeightedBoxBlur(s, m, 12.5, 15, 765, o); },
     vek::gfx::PixelFormat_BGRA},
    {"BlockTagBoxBlur12",
     [](const auto&, const auto& m, auto& o) { return vek::gfx::BlockTagBoxBlur(m, 12, IdentityCurve(), o); },
     vek::gfx::PixelFormat_UInt8},
};

void RunPooledStage(benchmark::State& state, const PooledStage& inStage, bool inOneThread) {
  const int width = int(state.range(0)), height = int(state.range(1));
  const vek::gfx::Image source = Noise(width, height, inStage.mFormat, 11);
  const vek::gfx::Image matte = Matte(width, height);
  vek::gfx::Image out(uint32_t(width), uint32_t(height), inStage.mFormat);  // the block tag blur writes into its own
  vek::bench::OneThread alone(inOneThread);
  for (auto _ : state) benchmark::DoNotOptimize(inStage.mRun(source, matte, out));
}

void RegisterPooledStages() {
  for (const PooledStage& stage : kPooledStages)
    vek::bench::RegisterPooledPair(
        stage.mName, [&stage](benchmark::State& s, bool inOneThread) { RunPooledStage(s, stage, inOneThread); },
        {{160, 90}, {320, 180}, {1280, 720}});
}

}  // namespace

int main(int argc, char** argv) {
  vek::WorkerPool::Initialise(1);
#ifdef VEK_HAVE_OPENCV
  vek::bench::AddRatio("BM_BoxBlurOneThread/real_time", "BM_OpenCVBlurOneThread/real_time", 1.5);
  vek::bench::AddRatio("BM_BoxBlurRadius1OneThread/real_time", "BM_OpenCVBlur3x3OneThread/real_time", 1.5,
                       "ours truncates each mean, the reference rounds it");
  vek::bench::AddRatio("BM_AlphaWeightedBoxBlur/real_time", "BM_OpenCVWeightedBoxFilter/real_time", 2.0);
#endif
  vek::bench::AddRatio("BM_BlockTagBoxBlurMatte/real_time", "BM_BoxBlurMatte/real_time", 0.3);
  vek::bench::AddRatio("BM_BoxBlurPooled/real_time", "BM_BoxBlurOneThread/real_time",
                       1.0 / (0.6 * std::max(vek::WorkerPool::GetWorkerCount(), 1)));
  RegisterPooledStages();
  return vek::bench::RunWithRatios(argc, argv);
}
