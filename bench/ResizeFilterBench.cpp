// Resizers, the grainy blur, the medians and the integral image on 1080p frames against OpenCV on
// one thread; the five-tap median and ResizeHQ also on the whole pool, and every pooled resizer
// and the grainy blur on the pool against the calling thread alone.
#include "bench/support/BenchRatio.h"
#include "unit_webcam_service/gfx/filters/FastGrainyBlur.h"
#include "unit_webcam_service/gfx/filters/IntegralImage.h"
#include "unit_webcam_service/gfx/filters/Resizers.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>
#ifdef VEK_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

namespace {

using vek::gfx::Image;

// A frame of smooth gradients with noise, so medians and means see real variety.
Image Frame(int32_t inFormat, int inChannels) {
  Image image(1920, 1080, inFormat);
  std::mt19937 generator(5);
  for (int y = 0; y < 1080; ++y) {
    uint8_t* row = image.GetWritableRow(y);
    for (int x = 0; x < 1920 * inChannels; ++x) {
      row[x] = static_cast<uint8_t>((x / inChannels) / 8 + y / 5 + (x % inChannels) * 40 + int(generator() % 24));
    }
  }
  return image;
}

// Holds the pool for the benchmark's lifetime so that every job runs on this thread alone.
struct OneThread {
  explicit OneThread(bool inHold = true) : mHeld(inHold && vek::WorkerPool::Acquire() > 0) {}
  ~OneThread() {
    if (mHeld) vek::WorkerPool::Release();
  }
  bool mHeld;
};

void BM_DownscaleRGB(benchmark::State& state) {
  const Image source = Frame(vek::gfx::PixelFormat_RGB, 3);
  Image dest(960, 540, vek::gfx::PixelFormat_RGB);
  OneThread alone;
  for (auto _ : state) benchmark::DoNotOptimize(vek::gfx::DownscaleRGB(source, dest));
}
BENCHMARK(BM_DownscaleRGB)->Unit(benchmark::kMillisecond)->UseRealTime();

// A quarter each way: the engine's processing size of a 1280 x 720 frame at its usual budget.
void BM_DownscaleRGBQuarter(benchmark::State& state) {
  const Image source = Frame(vek::gfx::PixelFormat_RGB, 3);
  Image dest(480, 270, vek::gfx::PixelFormat_RGB);
  OneThread alone;
  for (auto _ : state) benchmark::DoNotOptimize(vek::gfx::DownscaleRGB(source, dest));
}
BENCHMARK(BM_DownscaleRGBQuarter)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WeightedResize(benchmark::State& state) {
  const Image source = Frame(vek::gfx::PixelFormat_RGB, 3);
  Image dest(960, 540, vek::gfx::PixelFormat_RGB);
  OneThread alone;
  for (auto _ : state) benchmark::DoNotOptimize(vek::gfx::WeightedResize(source, dest, 0));
}
BENCHMARK(BM_WeightedResize)->Unit(benchmark::kMillisecond)->UseRealTime();

// The grey halving, as the matte and the grey pyramids shrink by two.
void BM_WeightedResizeGrey(benchmark::State& state) {
  const Image source = Frame(vek::gfx::PixelFormat_UInt8, 1);
  Image dest(960, 540, vek::gfx::PixelFormat_UInt8);
  OneThread alone;
  for (auto _ : state) benchmark::DoNotOptimize(vek::gfx::WeightedResize(source, dest, 0));
}
BENCHMARK(BM_WeightedResizeGrey)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ResizeRGB_2_3(benchmark::State& state) {
  const Image source = Frame(vek::gfx::PixelFormat_RGB, 3);
  OneThread alone;
  for (auto _ : state) benchmark::DoNotOptimize(vek::gfx::ResizeRGB_2_3(source));
}
BENCHMARK(BM_ResizeRGB_2_3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MedianFilter3p3(benchmark::State& state) {
  Image image = Frame(vek::gfx::PixelFormat_UInt8, 1);
  OneThread alone;
  for (auto _ : state) benchmark::DoNotOptimize(image.MedianFilter3p3());
}
BENCHMARK(BM_MedianFilter3p3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MedianFilter5p5(benchmark::State& state) {
  Image image = Frame(vek::gfx::PixelFormat_UInt8, 1);
  OneThread alone;
  for (auto _ : state) benchmark::DoNotOptimize(image.MedianFilter5p5(false));
}
BENCHMARK(BM_MedianFilter5p5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MedianFilter5p5Pooled(benchmark::State& state) {
  Image image = Frame(vek::gfx::PixelFormat_UInt8, 1);
  for (auto _ : state) benchmark::DoNotOptimize(image.MedianFilter5p5(false));
}
BENCHMARK(BM_MedianFilter5p5Pooled)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MakeIntegralImage(benchmark::State& state) {
  const Image source = Frame(vek::gfx::PixelFormat_UInt8, 1);
  Image table;  // kept between frames, as cv::integral keeps its output
  for (auto _ : state) benchmark::DoNotOptimize(vek::gfx::MakeIntegralImage(source, table));
}
BENCHMARK(BM_MakeIntegralImage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GrainyBlur(benchmark::State& state) {
  const Image source = Frame(vek::gfx::PixelFormat_BGRA, 4);
  Image mask(1920, 1080, vek::gfx::PixelFormat_UInt8);
  mask.Clear();
  std::unique_ptr<vek::gfx::FastGrainyBlur> blur = vek::gfx::FastGrainyBlur::Create();
  Image out;
  OneThread alone;
  blur->Apply(source, mask, 2, out);  // the grain is drawn once per size and radius
  for (auto _ : state) benchmark::DoNotOptimize(blur->Apply(source, mask, 2, out));
}
BENCHMARK(BM_GrainyBlur)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ResizeHQMedianPooled(benchmark::State& state) {
  const Image source = Frame(vek::gfx::PixelFormat_RGB, 3);
  Image dest(960, 540, vek::gfx::PixelFormat_RGB);
  for (auto _ : state) benchmark::DoNotOptimize(vek::gfx::ResizeHQ(source, dest, vek::gfx::ResizeHQMode_MedianChannels));
}
BENCHMARK(BM_ResizeHQMedianPooled)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every pooled resizer and the grainy blur on the pool and on the calling thread alone, from a
// small frame and from 720p: the pooled side must never be the slower one.
struct PooledStage {
  const char* mName;
  int32_t mFormat;
  int mChannels;
  bool (*mRun)(const Image& inSource, Image& ioDest);
  int32_t mDestFormat;
  int mDestNum, mDestDen;  // the destination's size: the source's times num / den
};

const PooledStage kPooledStages[] = {
    {"WeightedHalveRGB", vek::gfx::PixelFormat_RGB, 3, [](const Image& s, Image& d) { return vek::gfx::WeightedResize(s, d, 0); },
     vek::gfx::PixelFormat_RGB, 1, 2},
    {"WeightedSpansRGB", vek::gfx::PixelFormat_RGB, 3, [](const Image& s, Image& d) { return vek::gfx::WeightedResize(s, d, 0); },
     vek::gfx::PixelFormat_RGB, 2, 5},
    {"WeightedThresholdGrey", vek::gfx::PixelFormat_UInt8, 1,
     [](const Image& s, Image& d) { return vek::gfx::WeightedResize(s, d, vek::gfx::kWeightedResizeThreshold); },
     vek::gfx::PixelFormat_UInt8, 1, 4},
    {"WeightedYUY2", vek::gfx::PixelFormat_YUY2, 2, [](const Image& s, Image& d) { return vek::gfx::WeightedResize(s, d, 0); },
     vek::gfx::PixelFormat_YUV, 1, 2},
    {"DownscaleRGB", vek::gfx::PixelFormat_RGB, 3, [](const Image& s, Image& d) { return vek::gfx::DownscaleRGB(s, d); },
     vek::gfx::PixelFormat_RGB, 1, 2},
    {"TwoThirdsRGB", vek::gfx::PixelFormat_RGB, 3,
     [](const Image& s, Image& d) {
       d = vek::gfx::ResizeRGB_2_3(s);
       return d.IsValid();
     },
     vek::gfx::PixelFormat_RGB, 2, 3},
    {"ResizeHQMean", vek::gfx::PixelFormat_RGB, 3,
     [](const Image& s, Image& d) { return vek::gfx::ResizeHQ(s, d, vek::gfx::ResizeHQMode_Mean); }, vek::gfx::PixelFormat_RGB,
     1, 2},
    {"ResizeHQMedian", vek::gfx::PixelFormat_RGB, 3,
     [](const Image& s, Image& d) { return vek::gfx::ResizeHQ(s, d, vek::gfx::ResizeHQMode_MedianChannels); },
     vek::gfx::PixelFormat_RGB, 1, 2},
    {"GrainyBlurBGRA", vek::gfx::PixelFormat_BGRA, 4,
     [](const Image& s, Image& d) {
       static const std::unique_ptr<vek::gfx::FastGrainyBlur> blur = vek::gfx::FastGrainyBlur::Create();
       Image mask(s.GetWidth(), s.GetHeight(), vek::gfx::PixelFormat_UInt8);
       mask.Clear();
       return blur->Apply(s, mask, 2, d);
     },
     vek::gfx::PixelFormat_BGRA, 1, 1},
};

void RunPooledStage(benchmark::State& state, const PooledStage& inStage, bool inOneThread) {
  const Image frame = Frame(inStage.mFormat, inStage.mChannels);
  const uint32_t width = uint32_t(state.range(0)), height = uint32_t(state.range(1));
  const Image source(frame, vek::Rect{0, 0, int32_t(width), int32_t(height)}, true);
  Image dest(width * inStage.mDestNum / inStage.mDestDen, height * inStage.mDestNum / inStage.mDestDen, inStage.mDestFormat);
  OneThread alone(inOneThread);
  inStage.mRun(source, dest);  // the grain is drawn once per size and radius
  for (auto _ : state) benchmark::DoNotOptimize(inStage.mRun(source, dest));
}

void RegisterPooledStages() {
  for (const PooledStage& stage : kPooledStages)
    vek::bench::RegisterPooledPair(
        stage.mName, [&stage](benchmark::State& s, bool inOneThread) { RunPooledStage(s, stage, inOneThread); },
        {{320, 180}, {1280, 720}});
}

#ifdef VEK_HAVE_OPENCV
cv::Mat MatOf(const Image& inImage, int inType) {
  return cv::Mat(int(inImage.GetHeight()), int(inImage.GetWidth()), inType, const_cast<uint8_t*>(inImage.GetRow(0)),
                 size_t(inImage.GetStride()));
}

// cv::resize INTER_AREA of the frame on one thread.
void RunOpenCVArea(benchmark::State& state, int inFormat, int inChannels, int inType, cv::Size inSize) {
  const Image source = Frame(inFormat, inChannels);
  const cv::Mat in = MatOf(source, inType);
  cv::Mat out;
  cv::setNumThreads(1);
  for (auto _ : state) cv::resize(in, out, inSize, 0, 0, cv::INTER_AREA);
}
void BM_OpenCVAreaHalf(benchmark::State& s) { RunOpenCVArea(s, vek::gfx::PixelFormat_RGB, 3, CV_8UC3, {960, 540}); }
void BM_OpenCVAreaHalfGrey(benchmark::State& s) {
  RunOpenCVArea(s, vek::gfx::PixelFormat_UInt8, 1, CV_8UC1, {960, 540});
}
void BM_OpenCVAreaQuarter(benchmark::State& s) { RunOpenCVArea(s, vek::gfx::PixelFormat_RGB, 3, CV_8UC3, {480, 270}); }
void BM_OpenCVAreaTwoThirds(benchmark::State& s) {
  RunOpenCVArea(s, vek::gfx::PixelFormat_RGB, 3, CV_8UC3, {1280, 720});
}
BENCHMARK(BM_OpenCVAreaHalf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenCVAreaHalfGrey)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenCVAreaQuarter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenCVAreaTwoThirds)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenCVMedian3(benchmark::State& state) {
  const Image source = Frame(vek::gfx::PixelFormat_UInt8, 1);
  const cv::Mat in = MatOf(source, CV_8UC1);
  cv::Mat out;
  cv::setNumThreads(1);
  for (auto _ : state) cv::medianBlur(in, out, 3);
}
BENCHMARK(BM_OpenCVMedian3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenCVMedian5(benchmark::State& state) {
  const Image source = Frame(vek::gfx::PixelFormat_UInt8, 1);
  const cv::Mat in = MatOf(source, CV_8UC1);
  cv::Mat out;
  cv::setNumThreads(1);
  for (auto _ : state) cv::medianBlur(in, out, 5);
}
BENCHMARK(BM_OpenCVMedian5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenCVIntegral(benchmark::State& state) {
  const Image source = Frame(vek::gfx::PixelFormat_UInt8, 1);
  const cv::Mat in = MatOf(source, CV_8UC1);
  cv::Mat out;
  cv::setNumThreads(1);
  for (auto _ : state) cv::integral(in, out, CV_32S);
}
BENCHMARK(BM_OpenCVIntegral)->Unit(benchmark::kMillisecond)->UseRealTime();

// Nearest-neighbour remapping through a fixed map of random picks within two pixels.
void BM_OpenCVRemapNearest(benchmark::State& state) {
  const Image source = Frame(vek::gfx::PixelFormat_BGRA, 4);
  const cv::Mat in = MatOf(source, CV_8UC4);
  cv::Mat mapX(1080, 1920, CV_32FC1), mapY(1080, 1920, CV_32FC1), out;
  std::mt19937 generator(9);
  for (int y = 0; y < 1080; ++y) {
    for (int x = 0; x < 1920; ++x) {
      mapX.at<float>(y, x) = float(std::clamp(x + int(generator() % 5) - 2, 0, 1919));
      mapY.at<float>(y, x) = float(std::clamp(y + int(generator() % 5) - 2, 0, 1079));
    }
  }
  cv::setNumThreads(1);
  for (auto _ : state) cv::remap(in, out, mapX, mapY, cv::INTER_NEAREST);
}
BENCHMARK(BM_OpenCVRemapNearest)->Unit(benchmark::kMillisecond)->UseRealTime();

// The table must be OpenCV's 32-bit integral entry for entry.
void CheckIntegral() {
  const Image source = Frame(vek::gfx::PixelFormat_UInt8, 1);
  const Image ours = vek::gfx::MakeIntegralImage(source);
  cv::Mat theirs;
  cv::integral(MatOf(source, CV_8UC1), theirs, CV_32S);
  bool same = ours.IsValid() && theirs.rows == int(ours.GetHeight()) && theirs.cols == int(ours.GetWidth());
  for (int y = 0; same && y < theirs.rows; ++y) {
    same = std::memcmp(ours.GetRow(y), theirs.ptr(y), size_t(theirs.cols) * 4) == 0;
  }
  vek::bench::AddNote(same ? "MakeIntegralImage equals cv::integral (CV_32S) on the 1080p frame"
                           : "MakeIntegralImage DIFFERS from cv::integral (CV_32S)");
}
#endif

}  // namespace

int main(int argc, char** argv) {
  vek::WorkerPool::Initialise(1);
#ifdef VEK_HAVE_OPENCV
  CheckIntegral();
  const char* const kTruncates = "ours truncates each block mean, the reference rounds it";
  vek::bench::AddRatio("BM_DownscaleRGB/real_time", "BM_OpenCVAreaHalf/real_time", 1.5, kTruncates);
  vek::bench::AddRatio("BM_WeightedResize/real_time", "BM_OpenCVAreaHalf/real_time", 1.5, kTruncates);
  vek::bench::AddRatio("BM_WeightedResizeGrey/real_time", "BM_OpenCVAreaHalfGrey/real_time", 1.5, kTruncates);
  vek::bench::AddRatio("BM_DownscaleRGBQuarter/real_time", "BM_OpenCVAreaQuarter/real_time", 1.5, kTruncates);
  vek::bench::AddRatio("BM_ResizeRGB_2_3/real_time", "BM_OpenCVAreaTwoThirds/real_time", 1.5);
  vek::bench::AddRatio("BM_MedianFilter3p3/real_time", "BM_OpenCVMedian3/real_time", 1.0);
  vek::bench::AddRatio("BM_MedianFilter5p5/real_time", "BM_OpenCVMedian5/real_time", 1.0);
  vek::bench::AddRatio("BM_MakeIntegralImage/real_time", "BM_OpenCVIntegral/real_time", 1.5);
  vek::bench::AddRatio("BM_GrainyBlur/real_time", "BM_OpenCVRemapNearest/real_time", 2.0);
#endif
  vek::bench::AddRatio("BM_MedianFilter5p5Pooled/real_time", "BM_MedianFilter5p5/real_time",
                       1.0 / (0.6 * std::max(vek::WorkerPool::GetWorkerCount(), 1)));
  vek::bench::AddNote("BM_ResizeHQMedianPooled: ResizeHQ median k = 2 at 1080p on all workers, ms as printed");
  RegisterPooledStages();
  return vek::bench::RunWithRatios(argc, argv);
}
