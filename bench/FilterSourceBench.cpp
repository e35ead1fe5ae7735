// Windowed filter sources, the Gaussian source and the buffer box blur on 1280x720, one thread,
// against OpenCV's box blur, dilation, erosion and Gaussian blur.
#include "bench/support/BenchRatio.h"
#include "unit_webcam_service/gfx/filters/BufferBlur.h"
#include "unit_webcam_service/gfx/filters/FilterSourceFactory.h"
#include "unit_webcam_service/gfx/filters/GaussianBlurRowSource.h"
#include "unit_webcam_service/gfx/source/ImageImageSource.h"
#include "unit_webcam_service/gfx/source/ImageSourceRender.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>
#ifdef VEK_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <cstring>
#include <malloc.h>
#include <random>

namespace {

using vek::gfx::Image;

constexpr int kWidth = 1280, kHeight = 720;

Image Noise(int inFormat) {
  Image image(kWidth, kHeight, inFormat);
  std::mt19937 generator(5);
  const size_t rowBytes = size_t(kWidth) * image.GetBytesPerPixel();
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = image.GetWritableRow(y);
    if (inFormat == vek::gfx::PixelFormat_RGBA32f) {
      for (size_t i = 0; i < rowBytes / 4; ++i) {
        const float v = float(generator() % 1000) / 1000.0f;
        std::memcpy(row + 4 * i, &v, 4);
      }
    } else {
      for (size_t i = 0; i < rowBytes; ++i) row[i] = uint8_t(generator());
    }
  }
  return image;
}

// The filter rendered on this thread alone.
void RunFilter(benchmark::State& state, int inRadius, int inMode) {
  const Image source = Noise(vek::gfx::PixelFormat_BGRA);
  Image out(kWidth, kHeight, vek::gfx::PixelFormat_BGRA);  // kept, as the reference keeps its own
  for (auto _ : state) {
    out.Render(vek::gfx::CreateFilterSource(vek::gfx::MakeImageSource(source),
                                            {-inRadius, -inRadius, inRadius, inRadius}, inMode),
               0, 0, vek::gfx::RenderMode_Copy, false);
    benchmark::DoNotOptimize(out.GetRow(0));
  }
}
void BM_FilterMean3(benchmark::State& state) { RunFilter(state, 1, 2); }
void BM_FilterMean5(benchmark::State& state) { RunFilter(state, 2, 2); }
void BM_FilterMax3(benchmark::State& state) { RunFilter(state, 1, 0); }
void BM_FilterMin3(benchmark::State& state) { RunFilter(state, 1, 1); }
BENCHMARK(BM_FilterMean3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FilterMean5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FilterMax3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FilterMin3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GaussianSource(benchmark::State& state) {
  const Image source = Noise(vek::gfx::PixelFormat_RGBA32f);
  const bool held = vek::WorkerPool::Acquire() > 0;  // the rotations render on this thread too
  // The output is kept from one frame to the next, as the reference keeps its own; so are the rows
  // the blur renders on the way (its store of kept images).
  Image out(kWidth, kHeight, vek::gfx::PixelFormat_RGBA32f);
  for (auto _ : state) {
    out.Render(vek::gfx::CreateGaussianBlurSource(vek::gfx::MakeImageSource(source), 1.5, 1.5), 0, 0,
               vek::gfx::RenderMode_Copy, false);
    benchmark::DoNotOptimize(out.GetRow(0));
  }
  if (held) vek::WorkerPool::Release();
}
BENCHMARK(BM_GaussianSource)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BoxBlurBuffer(benchmark::State& state) {
  const Image source = Noise(vek::gfx::PixelFormat_RGB);
  Image out(kWidth, kHeight, vek::gfx::PixelFormat_RGB);
  for (auto _ : state)
    benchmark::DoNotOptimize(vek::gfx::BoxBlurBuffer(2, kWidth, kHeight, uint32_t(source.GetStride()),
                                                     uint32_t(out.GetStride()), 1, source.GetRow(0),
                                                     out.GetWritableRow(0), nullptr));
}
BENCHMARK(BM_BoxBlurBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef VEK_HAVE_OPENCV
cv::Mat Wrap(const Image& inImage, int inType) {
  return cv::Mat(kHeight, kWidth, inType, const_cast<uint8_t*>(inImage.GetRow(0)), size_t(inImage.GetStride()));
}

void RunOpenCV(benchmark::State& state, int inRadius, int inMode) {
  const Image source = Noise(vek::gfx::PixelFormat_BGRA);
  const cv::Mat in = Wrap(source, CV_8UC4);
  const cv::Size size(2 * inRadius + 1, 2 * inRadius + 1);
  const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, size);
  cv::setNumThreads(1);
  cv::Mat out;
  for (auto _ : state) {
    if (inMode == 2) cv::blur(in, out, size);
    else if (inMode == 0) cv::dilate(in, out, kernel);
    else cv::erode(in, out, kernel);
    benchmark::DoNotOptimize(out.data);
  }
}
void BM_OpenCVBlur3(benchmark::State& state) { RunOpenCV(state, 1, 2); }
void BM_OpenCVBlur5(benchmark::State& state) { RunOpenCV(state, 2, 2); }
void BM_OpenCVDilate3(benchmark::State& state) { RunOpenCV(state, 1, 0); }
void BM_OpenCVErode3(benchmark::State& state) { RunOpenCV(state, 1, 1); }
BENCHMARK(BM_OpenCVBlur3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenCVBlur5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenCVDilate3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenCVErode3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenCVGaussian(benchmark::State& state) {
  const Image source = Noise(vek::gfx::PixelFormat_RGBA32f);
  const cv::Mat in = Wrap(source, CV_32FC4);
  cv::setNumThreads(1);
  cv::Mat out;
  for (auto _ : state) {
    cv::GaussianBlur(in, out, cv::Size(0, 0), 1.5, 1.5);
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BM_OpenCVGaussian)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenCVBlurRGB(benchmark::State& state) {
  const Image source = Noise(vek::gfx::PixelFormat_RGB);
  const cv::Mat in = Wrap(source, CV_8UC3);
  cv::setNumThreads(1);
  cv::Mat out;
  for (auto _ : state) {
    cv::blur(in, out, cv::Size(3, 3));
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BM_OpenCVBlurRGB)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// The same with freed image memory kept by the allocator instead of handed back and faulted in
// again each frame, as a long-running service may set it. Registered last: the setting stays.
void BM_GaussianSourceWarmHeap(benchmark::State& state) {
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  BM_GaussianSource(state);
}
BENCHMARK(BM_GaussianSourceWarmHeap)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  vek::WorkerPool::Initialise(1);
#ifdef VEK_HAVE_OPENCV
  vek::bench::AddRatio("BM_FilterMean3/real_time", "BM_OpenCVBlur3/real_time", 3.0);
  vek::bench::AddRatio("BM_FilterMean5/real_time", "BM_OpenCVBlur5/real_time", 3.0);
  vek::bench::AddRatio("BM_FilterMax3/real_time", "BM_OpenCVDilate3/real_time", 3.0);
  vek::bench::AddRatio("BM_FilterMin3/real_time", "BM_OpenCVErode3/real_time", 3.0);
  vek::bench::AddRatio("BM_GaussianSource/real_time", "BM_OpenCVGaussian/real_time", 1.5);
  vek::bench::AddRatio("BM_GaussianSourceWarmHeap/real_time", "BM_OpenCVGaussian/real_time", 1.5);
  vek::bench::AddRatio("BM_BoxBlurBuffer/real_time", "BM_OpenCVBlurRGB/real_time", 1.5);
#endif
  return vek::bench::RunWithRatios(argc, argv);
}
