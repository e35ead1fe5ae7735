// The background-blur composite on a 1280x720 RGBA frame with strength 7 against an OpenCV
// pipeline doing the same job (area shrink by the same factor, 3x3 blur, bilinear enlarge, blend
// through the matte), and the guided matte up-scaling from 320x180 to 1280x720 (N = 3) against a
// plain bilinear resize. Goals compare one thread with one thread.
#include "bench/support/BenchRatio.h"
#include "bench/support/OpenCVPairs.h"
#include "bench/support/OneThread.h"
#include "unit_webcam_service/playtime/matte/cleanup/AlphaUpscaling.h"
#include "unit_webcam_service/output/BlurComposite.h"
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

namespace {

// A textured picture of the given pixel size.
vek::gfx::Image Picture(int inWidth, int inHeight, int32_t inFormat, int inBytes) {
  vek::gfx::Image image(uint32_t(inWidth), uint32_t(inHeight), inFormat);
  std::mt19937 generator(3);
  for (int y = 0; y < inHeight; ++y) {
    uint8_t* row = image.GetWritableRow(y);
    for (int x = 0; x < inWidth; ++x)
      for (int c = 0; c < inBytes; ++c)
        row[x * inBytes + c] = c == 3 ? 255 : uint8_t(128 + 80 * std::sin(x * 0.03 + c) * std::cos(y * 0.02) + generator() % 9);
  }
  return image;
}

// An ellipse of 255 with a soft rim, 0 around it.
vek::gfx::Image Matte(int inWidth, int inHeight) {
  vek::gfx::Image matte(uint32_t(inWidth), uint32_t(inHeight), vek::gfx::PixelFormat_UInt8);
  for (int y = 0; y < inHeight; ++y)
    for (int x = 0; x < inWidth; ++x) {
      const double dx = (x - inWidth * 0.5) / (inWidth * 0.22), dy = (y - inHeight * 0.6) / (inHeight * 0.45);
      const double d = std::sqrt(dx * dx + dy * dy);
      matte.GetWritableRow(y)[x] = d < 0.97 ? 255 : d > 1.03 ? 0 : uint8_t(255 * (1.03 - d) / 0.06);
    }
  return matte;
}

using vek::bench::OneThread;

void Composite(benchmark::State& state, bool inOneThread) {
  const vek::gfx::Image frame = Picture(1280, 720, vek::gfx::PixelFormat_RGBA, 4);
  const vek::gfx::Image matte = Matte(1280, 720);
  vek::gfx::Image output(1280, 720, vek::gfx::PixelFormat_RGBA);
  OneThread hold(inOneThread);
  for (auto _ : state) {
    vek::gfx::Image work = matte;
    benchmark::DoNotOptimize(vek::gfx::ComposeForeground(frame, work, 7, 0, vek::gfx::BlurMode_MatteWeighted, output,
                                                         0.0, nullptr));
  }
}

void Upscale(benchmark::State& state, bool inOneThread) {
  const vek::gfx::Image guide = Picture(1280, 720, vek::gfx::PixelFormat_RGB, 3);
  const vek::gfx::Image colour = Picture(320, 180, vek::gfx::PixelFormat_RGB, 3);
  const vek::gfx::Image matte = Matte(320, 180);
  vek::gfx::Image output(1280, 720, vek::gfx::PixelFormat_UInt8);
  OneThread hold(inOneThread);
  for (auto _ : state) vek::gfx::UpscaleAlpha(guide, colour, matte, 3, 115, 141, 0, output);
}

// The classical preset's kind: 5 x 5 cells, with the smoothing of the stretched result.
void UpscaleGuided5(benchmark::State& state, bool inOneThread) {
  const vek::gfx::Image guide = Picture(1280, 720, vek::gfx::PixelFormat_RGB, 3);
  const vek::gfx::Image colour = Picture(320, 180, vek::gfx::PixelFormat_RGB, 3);
  const vek::gfx::Image matte = Matte(320, 180);
  vek::gfx::Image output(1280, 720, vek::gfx::PixelFormat_UInt8);
  OneThread hold(inOneThread);
  for (auto _ : state) vek::gfx::UpscaleAlpha(guide, colour, matte, 5, 115, 141, 2, output);
}

#ifdef VEK_HAVE_OPENCV
cv::Mat Wrap(const vek::gfx::Image& inImage, int inType) {
  return cv::Mat(int(inImage.GetHeight()), int(inImage.GetWidth()), inType, const_cast<uint8_t*>(inImage.GetRow(0)),
                 size_t(inImage.GetStride()));
}

void OpenCVComposite(benchmark::State& state, int inThreads) {
  const vek::gfx::Image frame = Picture(1280, 720, vek::gfx::PixelFormat_RGBA, 4);
  const vek::gfx::Image matte = Matte(1280, 720);
  cv::Mat weights, inverse, small, blurred, background, out;
  Wrap(matte, CV_8UC1).convertTo(weights, CV_32F, 1.0 / 255.0);
  cv::subtract(cv::Scalar(1.0), weights, inverse);
  // Strength 7 at 1280 wide: radius 21, factor 8.
  cv::setNumThreads(inThreads);
  for (auto _ : state) {
    cv::resize(Wrap(frame, CV_8UC4), small, cv::Size(160, 90), 0, 0, cv::INTER_AREA);
    cv::blur(small, blurred, cv::Size(3, 3));
    cv::resize(blurred, background, cv::Size(1280, 720), 0, 0, cv::INTER_LINEAR);
    cv::blendLinear(Wrap(frame, CV_8UC4), background, weights, inverse, out);
  }
}

void OpenCVUpscale(benchmark::State& state, int inThreads) {
  const vek::gfx::Image matte = Matte(320, 180);
  cv::Mat out;
  cv::setNumThreads(inThreads);
  for (auto _ : state) cv::resize(Wrap(matte, CV_8UC1), out, cv::Size(1280, 720), 0, 0, cv::INTER_LINEAR);
}
#endif

}  // namespace

int main(int argc, char** argv) {
  vek::WorkerPool::Initialise(1);
  vek::bench::RegisterOpenCVPairs({
      {"BlurComposite", Composite, VEK_OPENCV_REFERENCE(OpenCVComposite), 1.2},
      {"UpscaleAlpha", Upscale, VEK_OPENCV_REFERENCE(OpenCVUpscale), 3.0},
      {"UpscaleAlphaGuided5", UpscaleGuided5, VEK_OPENCV_REFERENCE(OpenCVUpscale), 0.0,
       "the guided kind 5 with smoothing against a plain linear resize"},
  });
  return vek::bench::RunWithRatios(argc, argv);
}
