// The output filters on a 1080p BGR frame: the service's usual list of effects together, and the
// rebalance analysis, its application and the vignette against OpenCV's masked histogram, table
// look-up and multiply with a cached mask, each on one thread; the effects, the rebalance and the
// alpha premultiplication also on the pool against the calling thread alone, small frames and 720p.
#include "bench/support/BenchRatio.h"
#include "bench/support/OneThread.h"
#include "unit_webcam_service/output/filters/ColourRebalanceFilter.h"
#include "unit_webcam_service/output/filters/FilterEffects.h"
#include "unit_webcam_service/output/filters/PremultiplyAlphaImpl.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>
#ifdef VEK_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>

namespace {

using vek::gfx::Image;

constexpr int kWidth = 1920, kHeight = 1080;

Image Frame(uint32_t inSeed, int inWidth = kWidth, int inHeight = kHeight,
            int32_t inFormat = vek::gfx::PixelFormat_BGR) {
  Image image(uint32_t(inWidth), uint32_t(inHeight), inFormat);
  const int bytes = image.GetBytesPerPixel();
  std::mt19937 random(inSeed);
  for (int y = 0; y < inHeight; ++y) {
    uint8_t* row = image.GetWritableRow(y);
    for (int x = 0; x < inWidth * bytes; ++x)
      row[x] = uint8_t((x / bytes + y) / 12 + (x % bytes) * 30 + (random() & 31));
  }
  return image;
}

// A person-shaped ellipse with a soft edge.
Image Matte(int inWidth = kWidth, int inHeight = kHeight) {
  Image matte(uint32_t(inWidth), uint32_t(inHeight), vek::gfx::PixelFormat_UInt8);
  for (int y = 0; y < inHeight; ++y)
    for (int x = 0; x < inWidth; ++x) {
      const double dx = (x - inWidth / 2.0) / (inWidth / 5.0), dy = (y - inHeight * 0.6) / (inHeight * 0.5);
      const double d = std::sqrt(dx * dx + dy * dy);
      matte.GetWritableRow(y)[x] = uint8_t(d <= 0.95 ? 255 : d >= 1.05 ? 0 : (1.05 - d) * 2550);
    }
  return matte;
}

using vek::bench::OneThread;

void BM_EffectsTogetherPooled(benchmark::State& state) {
  const Image source = Frame(3), background = Frame(9), matte = Matte();
  std::unique_ptr<vek::gfx::ColourRebalanceFilter> rebalance(
      vek::gfx::CreateColourRebalanceFilter(vek::gfx::PixelFormat_BGR));
  std::unique_ptr<vek::gfx::FilterEffects> effects(vek::gfx::CreateFilterEffects(vek::gfx::PixelFormat_BGR));
  const vek::MBString list("Rebalance, Bloom, Vignette 2, Camera Noise, Sunset");
  for (auto _ : state) {
    Image frame = source;
    rebalance->Analyse(frame, matte, background, 0.6f, 0.2f, 0);
    rebalance->Apply(frame, matte);
    effects->Apply(frame, matte, list);
    benchmark::DoNotOptimize(frame.GetRow(0));
  }
}
BENCHMARK(BM_EffectsTogetherPooled)->Unit(benchmark::kMillisecond)->UseRealTime();

// The rebalance, a vignette, the camera noise and a colour look on a frame of the given size.
void SizedEffects(benchmark::State& state, bool inOneThread) {
  const int width = int(state.range(0)), height = int(state.range(1));
  const Image source = Frame(3, width, height), background = Frame(9, width, height), matte = Matte(width, height);
  std::unique_ptr<vek::gfx::ColourRebalanceFilter> rebalance(
      vek::gfx::CreateColourRebalanceFilter(vek::gfx::PixelFormat_BGR));
  std::unique_ptr<vek::gfx::FilterEffects> effects(vek::gfx::CreateFilterEffects(vek::gfx::PixelFormat_BGR));
  const vek::MBString list("Vignette 2, Camera Noise, Sunset");
  Image frame(uint32_t(width), uint32_t(height), vek::gfx::PixelFormat_BGR);
  OneThread alone(inOneThread);
  for (auto _ : state) {
    state.PauseTiming();
    for (int y = 0; y < height; ++y) std::memcpy(frame.GetWritableRow(y), source.GetRow(y), size_t(width) * 3);
    state.ResumeTiming();
    rebalance->Analyse(frame, matte, background, 0.6f, 0.2f, 0);
    rebalance->Apply(frame, matte);
    effects->Apply(frame, matte, list);
  }
}

void SizedPremultiply(benchmark::State& state, bool inOneThread) {
  const int width = int(state.range(0)), height = int(state.range(1));
  const Image source = Frame(5, width, height, vek::gfx::PixelFormat_BGRA);
  Image frame(uint32_t(width), uint32_t(height), vek::gfx::PixelFormat_BGRA);
  OneThread alone(inOneThread);
  for (auto _ : state) {
    state.PauseTiming();
    for (int y = 0; y < height; ++y) std::memcpy(frame.GetWritableRow(y), source.GetRow(y), size_t(width) * 4);
    state.ResumeTiming();
    vek::gfx::PremultiplyAlpha(frame, 0);
  }
}

void BM_RebalanceAnalyseOneThread(benchmark::State& state) {
  Image frame = Frame(3);
  const Image background = Frame(9), matte = Matte();
  std::unique_ptr<vek::gfx::ColourRebalanceFilter> rebalance(
      vek::gfx::CreateColourRebalanceFilter(vek::gfx::PixelFormat_BGR));
  const OneThread alone;
  for (auto _ : state) benchmark::DoNotOptimize(rebalance->Analyse(frame, matte, background, 0.6f, 0.2f, 0));
}
BENCHMARK(BM_RebalanceAnalyseOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RebalanceApplyOneThread(benchmark::State& state) {
  const Image source = Frame(3), background = Frame(9), matte = Matte();
  std::unique_ptr<vek::gfx::ColourRebalanceFilter> rebalance(
      vek::gfx::CreateColourRebalanceFilter(vek::gfx::PixelFormat_BGR));
  Image frame = source;
  rebalance->Analyse(frame, matte, background, 0.6f, 0.2f, 0);
  frame.MakeWritable();
  const OneThread alone;
  for (auto _ : state) benchmark::DoNotOptimize(rebalance->Apply(frame, matte));
}
BENCHMARK(BM_RebalanceApplyOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VignetteOneThread(benchmark::State& state) {
  Image frame = Frame(3);
  frame.MakeWritable();
  const Image matte = Matte();
  std::unique_ptr<vek::gfx::FilterEffects> effects(vek::gfx::CreateFilterEffects(vek::gfx::PixelFormat_BGR));
  const vek::MBString list("Vignette 2");
  effects->Apply(frame, matte, list);  // the mask is built once
  const OneThread alone;
  for (auto _ : state) effects->Apply(frame, matte, list);
}
BENCHMARK(BM_VignetteOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef VEK_HAVE_OPENCV
cv::Mat MatOf(const Image& inImage, int inType) {
  return cv::Mat(int(inImage.GetHeight()), int(inImage.GetWidth()), inType, const_cast<uint8_t*>(inImage.GetRow(0)),
                 size_t(inImage.GetStride()));
}

void BM_OpenCVMaskedHistogramOneThread(benchmark::State& state) {
  const Image frame = Frame(3), matte = Matte();
  const cv::Mat in = MatOf(frame, CV_8UC3), mask = MatOf(matte, CV_8UC1) > 115;
  cv::setNumThreads(1);
  const int size = 256;
  const float range[] = {0, 256};
  const float* ranges[] = {range};
  cv::Mat histogram[3];
  for (auto _ : state)
    for (int c = 0; c < 3; ++c) cv::calcHist(&in, 1, &c, mask, histogram[c], 1, &size, ranges);
}
BENCHMARK(BM_OpenCVMaskedHistogramOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenCVLUTOneThread(benchmark::State& state) {
  const Image frame = Frame(3);
  const cv::Mat in = MatOf(frame, CV_8UC3);
  cv::Mat table(1, 256, CV_8UC3), out;
  for (int v = 0; v < 256; ++v) table.at<cv::Vec3b>(0, v) = cv::Vec3b(uint8_t(255 - v), uint8_t(v / 2), uint8_t(v));
  cv::setNumThreads(1);
  for (auto _ : state) cv::LUT(in, table, out);
}
BENCHMARK(BM_OpenCVLUTOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenCVMultiplyOneThread(benchmark::State& state) {
  const Image frame = Frame(3);
  const cv::Mat in = MatOf(frame, CV_8UC3);
  cv::Mat shade(kHeight, kWidth, CV_8UC3, cv::Scalar::all(200)), out;
  cv::setNumThreads(1);
  for (auto _ : state) cv::multiply(in, shade, out, 1.0 / 256);
}
BENCHMARK(BM_OpenCVMultiplyOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

int main(int argc, char** argv) {
  vek::WorkerPool::Initialise(1);
  vek::bench::AddNote("BM_EffectsTogetherPooled: budget 10 ms on 8 workers, here " +
                      std::to_string(vek::WorkerPool::GetWorkerCount()));
#ifdef VEK_HAVE_OPENCV
  vek::bench::AddRatio("BM_RebalanceAnalyseOneThread/real_time", "BM_OpenCVMaskedHistogramOneThread/real_time", 1.5);
  vek::bench::AddRatio("BM_RebalanceApplyOneThread/real_time", "BM_OpenCVLUTOneThread/real_time", 1.5);
  vek::bench::AddRatio("BM_VignetteOneThread/real_time", "BM_OpenCVMultiplyOneThread/real_time", 1.5);
#endif
  vek::bench::RegisterPooledPair("EffectsSized", SizedEffects, {{160, 120}, {320, 180}, {1280, 720}});
  vek::bench::RegisterPooledPair("PremultiplySized", SizedPremultiply, {{160, 120}, {320, 180}, {1280, 720}});
  return vek::bench::RunWithRatios(argc, argv);
}
