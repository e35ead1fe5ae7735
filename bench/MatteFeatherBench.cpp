// The matte family on a 1280x720 person-like matte, each against its OpenCV counterpart: feather
// mode 1 (hard-edge curve and box blur) against cv::LUT plus cv::blur, RemapAlpha against cv::LUT,
// the derivative convolver (x and y gradients) against cv::sepFilter2D, and the grey statistics with
// the correlation of two images of one size against the same sums by OpenCV (sum, squared norm,
// dot product). Goals compare one thread with
// one thread; the pooled forms are printed beside OpenCV's own threads. The convolver also runs on
// the pool against the calling thread alone on small frames and 720p.
#include "bench/support/BenchRatio.h"
#include "bench/support/OpenCVPairs.h"
#include "bench/support/OneThread.h"
#include "unit_webcam_service/playtime/matte/cues/Convolver.h"
#include "unit_webcam_service/playtime/core/GreyStats.h"
#include "unit_webcam_service/playtime/matte/cleanup/MatteFeathering.h"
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
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// An ellipse of 255 with a soft band and a ragged rim, 0 around it.
vek::gfx::Image Matte() {
  vek::gfx::Image matte(kWidth, kHeight, vek::gfx::PixelFormat_UInt8);
  std::mt19937 generator(5);
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = matte.GetWritableRow(y);
    for (int x = 0; x < kWidth; ++x) {
      const double dx = (x - kWidth * 0.5) / (kWidth * 0.22), dy = (y - kHeight * 0.6) / (kHeight * 0.45);
      const double d = std::sqrt(dx * dx + dy * dy) + 0.01 * double(generator() % 5);
      row[x] = d < 0.97 ? 255 : d > 1.03 ? 0 : uint8_t(255 * (1.03 - d) / 0.06);
    }
  }
  return matte;
}

// A grey picture with texture, and a brighter noisy copy of it.
vek::gfx::Image Grey(bool inCopy) {
  vek::gfx::Image grey(kWidth, kHeight, vek::gfx::PixelFormat_UInt8);
  std::mt19937 generator(7);
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = grey.GetWritableRow(y);
    for (int x = 0; x < kWidth; ++x) {
      const int v = int(128 + 60 * std::sin(x * 0.05) * std::cos(y * 0.03)) + int(generator() % 17);
      row[x] = uint8_t(inCopy ? std::min(255, v * 9 / 10 + 30 + int(generator() % 21)) : v);
    }
  }
  return grey;
}

vek::gfx::Image FloatGrey() {
  const vek::gfx::Image grey = Grey(false);
  vek::gfx::Image out(kWidth, kHeight, vek::gfx::PixelFormat_Float32);
  for (int y = 0; y < kHeight; ++y) {
    float* row = reinterpret_cast<float*>(out.GetWritableRow(y));
    for (int x = 0; x < kWidth; ++x) row[x] = float(grey.GetRow(y)[x]);
  }
  return out;
}

using vek::bench::OneThread;

void FeatherMode1(benchmark::State& state, bool inOneThread) {
  const vek::gfx::Image matte = Matte();
  vek::gfx::Image work(kWidth, kHeight, vek::gfx::PixelFormat_UInt8);
  OneThread hold(inOneThread);
  for (auto _ : state) {
    state.PauseTiming();
    for (int y = 0; y < kHeight; ++y) std::memcpy(work.GetWritableRow(y), matte.GetRow(y), kWidth);
    state.ResumeTiming();
    benchmark::DoNotOptimize(vek::gfx::FeatherAlpha(work, 1));
  }
}

void Remap(benchmark::State& state, bool inOneThread) {
  const vek::gfx::Image matte = Matte();
  vek::gfx::Image out(kWidth, kHeight, vek::gfx::PixelFormat_UInt8);
  uint8_t curve[256];
  vek::gfx::MakeThresholdCurve(curve);
  OneThread hold(inOneThread);
  for (auto _ : state) vek::gfx::RemapAlpha(matte, curve, out);
}

// The timed pair of passes: the derivatives across and down.
void BothDerivatives(benchmark::State& state, const vek::gfx::Image& inSource) {
  const std::unique_ptr<vek::gfx::Convolver> convolver = vek::gfx::CreateGaussianDerivativeConvolver(1.5);
  vek::gfx::Image dx, dy;
  for (auto _ : state) {
    convolver->Apply(dx, inSource, true);
    convolver->Apply(dy, inSource, false);
  }
}

void Gradients(benchmark::State& state, bool inOneThread) {
  const vek::gfx::Image source = FloatGrey();
  OneThread hold(inOneThread);
  BothDerivatives(state, source);
}

// The same two passes at other sizes, on the pool and on the calling thread alone: small frames
// and 720p.
void SizedGradients(benchmark::State& state, bool inOneThread) {
  const int width = int(state.range(0)), height = int(state.range(1));
  vek::gfx::Image source(uint32_t(width), uint32_t(height), vek::gfx::PixelFormat_Float32);
  const vek::gfx::Image grey = FloatGrey();
  for (int y = 0; y < height; ++y)
    std::memcpy(source.GetWritableRow(y), grey.GetRow(y), sizeof(float) * size_t(width));
  OneThread hold(inOneThread);
  BothDerivatives(state, source);
}

void Correlation(benchmark::State& state, bool inOneThread) {
  const vek::gfx::Image a = Grey(false), b = Grey(true);
  OneThread hold(inOneThread);
  for (auto _ : state) {
    vek::gfx::GreyStats statsA, statsB;
    vek::gfx::CalcGreyStats(a, statsA, -1, -1);
    vek::gfx::CalcGreyStats(b, statsB, -1, -1);
    benchmark::DoNotOptimize(vek::gfx::GreyCorrelation(a, b, statsA, statsB, -1, -1));
  }
}

#ifdef VEK_HAVE_OPENCV
cv::Mat Wrap(const vek::gfx::Image& inImage, int inType) {
  return cv::Mat(kHeight, kWidth, inType, const_cast<uint8_t*>(inImage.GetRow(0)), size_t(inImage.GetStride()));
}

void OpenCVFeather(benchmark::State& state, int inThreads) {
  const vek::gfx::Image matte = Matte();
  cv::Mat lut(1, 256, CV_8U), curved, out;
  for (int v = 0; v < 256; ++v) lut.at<uint8_t>(v) = uint8_t(std::min(std::max(10 * v - 1152, 0), 255));
  cv::setNumThreads(inThreads);
  for (auto _ : state) {
    cv::LUT(Wrap(matte, CV_8UC1), lut, curved);
    cv::blur(curved, out, cv::Size(5, 5), cv::Point(-1, -1), cv::BORDER_REPLICATE);
  }
}

void OpenCVRemap(benchmark::State& state, int inThreads) {
  const vek::gfx::Image matte = Matte();
  cv::Mat lut(1, 256, CV_8U), out;
  for (int v = 0; v < 256; ++v) lut.at<uint8_t>(v) = v < 128 ? 0 : 255;
  cv::setNumThreads(inThreads);
  for (auto _ : state) cv::LUT(Wrap(matte, CV_8UC1), lut, out);
}

void OpenCVGradients(benchmark::State& state, int inThreads) {
  const vek::gfx::Image source = FloatGrey();
  std::vector<float> taps = {-0.100052f, -0.202621f, -0.197326f, 0.0f, 0.197326f, 0.202621f, 0.100052f};
  const cv::Mat kernel(1, 7, CV_32F, taps.data()), one = cv::Mat::ones(1, 1, CV_32F);
  cv::Mat dx, dy;
  cv::setNumThreads(inThreads);
  for (auto _ : state) {
    cv::sepFilter2D(Wrap(source, CV_32FC1), dx, CV_32F, kernel, one, cv::Point(-1, -1), 0, cv::BORDER_CONSTANT);
    cv::sepFilter2D(Wrap(source, CV_32FC1), dy, CV_32F, one, kernel.t(), cv::Point(-1, -1), 0, cv::BORDER_CONSTANT);
  }
}

// The same Pearson correlation from the same three sums: each image's sum and sum of squares and
// the sum of their products.
void OpenCVCorrelation(benchmark::State& state, int inThreads) {
  const vek::gfx::Image a = Grey(false), b = Grey(true);
  const cv::Mat matA = Wrap(a, CV_8UC1), matB = Wrap(b, CV_8UC1);
  cv::setNumThreads(inThreads);
  const double n = double(kWidth) * kHeight;
  for (auto _ : state) {
    const double sumA = cv::sum(matA)[0], sumB = cv::sum(matB)[0];
    const double squaresA = cv::norm(matA, cv::NORM_L2SQR), squaresB = cv::norm(matB, cv::NORM_L2SQR);
    const double products = matA.dot(matB);
    const double varianceA = squaresA - sumA * sumA / n, varianceB = squaresB - sumB * sumB / n;
    benchmark::DoNotOptimize((products - sumA * sumB / n) / std::sqrt(varianceA * varianceB));
  }
}
#endif

}  // namespace

int main(int argc, char** argv) {
  vek::WorkerPool::Initialise(1);
  vek::bench::RegisterOpenCVPairs({
      {"FeatherMode1", FeatherMode1, VEK_OPENCV_REFERENCE(OpenCVFeather), 1.2},
      {"RemapAlpha", Remap, VEK_OPENCV_REFERENCE(OpenCVRemap), 1.5},
      {"Convolver", Gradients, VEK_OPENCV_REFERENCE(OpenCVGradients), 1.5},
      {"GreyCorrelation", Correlation, VEK_OPENCV_REFERENCE(OpenCVCorrelation), 1.5},
  });
  vek::bench::RegisterPooledPair("ConvolverSized", SizedGradients, {{160, 120}, {320, 180}, {1280, 720}});
  return vek::bench::RunWithRatios(argc, argv);
}
