// The last steps of a processed 1080p frame: the camera picture over a background through a person
// matte (RGBA), a cross-fade of two frames, and the enlargement of a low-resolution background, each
// on one thread against its reference (an OpenCV composite made of an alpha plane, multiplies and an
// add; cv::addWeighted; libyuv's bilinear ARGBScale), and on the worker pool against one thread.
#include "bench/support/BenchData.h"
#include "bench/support/BenchRatio.h"
#include "unit_webcam_service/gfx/draw/BilinearUpscaler.h"
#include "unit_webcam_service/gfx/draw/ImageComposing.h"

#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>

#include <map>

#if VEK_HAVE_LIBYUV
#include <libyuv.h>
#endif
#if VEK_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace vek::gfx;

constexpr int kWidth = 1920, kHeight = 1080;

Image Picture(int inWidth, int inHeight, uint32_t inSeed) {
  Image image(uint32_t(inWidth), uint32_t(inHeight), PixelFormat_RGBA);
  vek::bench::FillCameraPicture(image.GetWritablePixels(), inWidth, inHeight, inSeed);
  // Opaque, like camera frames and background pictures.
  uint8_t* p = image.GetWritablePixels();
  for (size_t i = 3; i < size_t(inWidth) * inHeight * 4; i += 4) p[i] = 255;
  return image;
}

const Image& Foreground() {
  static const Image image = Picture(kWidth, kHeight, 3);
  return image;
}
const Image& Background() {
  static const Image image = Picture(kWidth, kHeight, 5);
  return image;
}

// A person-like matte: an upright ellipse standing on the bottom edge, opaque inside, with a soft
// edge 24 pixels wide, transparent elsewhere.
const Image& PersonMatte() {
  static const Image image = [] {
    Image matte(kWidth, kHeight, PixelFormat_UInt8);
    for (int y = 0; y < kHeight; ++y) {
      uint8_t* row = matte.GetWritableRow(y);
      for (int x = 0; x < kWidth; ++x) {
        const double dx = (x - kWidth / 2) / 420.0, dy = (y - kHeight) / 820.0;
        const double inside = (1.0 - std::sqrt(dx * dx + dy * dy)) * 420.0 / 24.0;
        row[x] = uint8_t(std::lround(std::clamp(inside, 0.0, 1.0) * 255.0));
      }
    }
    return matte;
  }();
  return image;
}

// Holding the pool makes a job run on this thread alone.
class OneThread {
public:
  explicit OneThread(bool inPooled) : mHeld(inPooled ? 0 : vek::WorkerPool::Acquire()) {}
  ~OneThread() {
    if (mHeld > 0) vek::WorkerPool::Release();
  }

private:
  int mHeld;
};

void PrepareThreads() { vek::WorkerPool::InitialiseWithCount(3, vek::GetProcessorCount()); }

void Finish(benchmark::State& state, const void* inPixels, int inPixelsPerFrame) {
  benchmark::DoNotOptimize(inPixels);
  benchmark::ClobberMemory();
  state.SetItemsProcessed(int64_t(state.iterations()) * inPixelsPerFrame);
}

// --- compositing ---

void RunCompose(benchmark::State& state, bool inPooled) {
  PrepareThreads();
  Image dst(kWidth, kHeight, PixelFormat_RGBA);
  const OneThread alone(inPooled);
  for (auto _ : state) {
    if (!ComposeImages(Foreground(), Background(), PersonMatte(), false, dst, 0.0)) state.SkipWithError("refused");
    benchmark::DoNotOptimize(dst.GetPixels());
  }
  Finish(state, dst.GetPixels(), kWidth * kHeight);
}
void BM_Ours_Compose(benchmark::State& s) { RunCompose(s, false); }
void BM_OursPooled_Compose(benchmark::State& s) { RunCompose(s, true); }
BENCHMARK(BM_Ours_Compose)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OursPooled_Compose)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same on three-byte pictures, as the service composes a camera frame over its blurred copy.
const Image& RGBOf(const Image& inPicture) {
  static std::map<const Image*, Image> converted;
  Image& image = converted[&inPicture];
  if (!image.IsValid()) inPicture.ConvertInto(image, PixelFormat_RGB, 1);
  return image;
}
void BM_Ours_ComposeRGB(benchmark::State& state) {
  PrepareThreads();
  const Image& fg = RGBOf(Foreground());
  const Image& bg = RGBOf(Background());
  Image dst(kWidth, kHeight, PixelFormat_RGB);
  const OneThread alone(false);
  for (auto _ : state) {
    if (!ComposeImages(fg, bg, PersonMatte(), false, dst, 0.0)) state.SkipWithError("refused");
    benchmark::DoNotOptimize(dst.GetPixels());
  }
  Finish(state, dst.GetPixels(), kWidth * kHeight);
}
BENCHMARK(BM_Ours_ComposeRGB)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- cross-fade ---

void RunBlend(benchmark::State& state, bool inPooled) {
  PrepareThreads();
  Image dst(kWidth, kHeight, PixelFormat_RGBA);
  const OneThread alone(inPooled);
  for (auto _ : state) {
    BlendImages(Foreground(), Background(), 0.3, dst);
    benchmark::DoNotOptimize(dst.GetPixels());
  }
  Finish(state, dst.GetPixels(), kWidth * kHeight);
}
void BM_Ours_Blend(benchmark::State& s) { RunBlend(s, false); }
void BM_OursPooled_Blend(benchmark::State& s) { RunBlend(s, true); }
BENCHMARK(BM_Ours_Blend)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OursPooled_Blend)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- enlargement: 960 x 540 doubled (exact path) and 640 x 360 tripled (general path) ---

const Image& Small(int inWidth, int inHeight) {
  static const Image half = Picture(kWidth / 2, kHeight / 2, 9);
  static const Image third = Picture(kWidth / 3, kHeight / 3, 11);
  return inWidth == kWidth / 2 ? half : third;
}

// The bilinear enlargement of src to the frame's size.
void RunUpscaleOf(benchmark::State& state, const Image& src, int inFormat, bool inPooled) {
  PrepareThreads();
  Image dst(kWidth, kHeight, inFormat);
  const OneThread alone(inPooled);
  for (auto _ : state) {
    if (!BilinearUpscale(src, dst)) state.SkipWithError("refused");
    benchmark::DoNotOptimize(dst.GetPixels());
  }
  Finish(state, dst.GetPixels(), kWidth * kHeight);
}
void RunUpscale(benchmark::State& state, int inFactor, bool inPooled) {
  RunUpscaleOf(state, Small(kWidth / inFactor, kHeight / inFactor), PixelFormat_RGBA, inPooled);
}
void BM_Ours_UpscaleX2(benchmark::State& s) { RunUpscale(s, 2, false); }
void BM_OursPooled_UpscaleX2(benchmark::State& s) { RunUpscale(s, 2, true); }
void BM_Ours_UpscaleX3(benchmark::State& s) { RunUpscale(s, 3, false); }
void BM_OursPooled_UpscaleX3(benchmark::State& s) { RunUpscale(s, 3, true); }
BENCHMARK(BM_Ours_UpscaleX2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OursPooled_UpscaleX2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Ours_UpscaleX3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OursPooled_UpscaleX3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The exact doublings and quadruplings into a small frame and into 720p, on the pool and on the
// calling thread alone: the pooled side must never be the slower one.
void RunExactUpscale(benchmark::State& state, bool inPooled) {
  PrepareThreads();
  const int width = int(state.range(0)), height = int(state.range(1)), factor = int(state.range(2));
  const Image src = Picture(width / factor, height / factor, 13);
  Image dst(uint32_t(width), uint32_t(height), PixelFormat_RGBA);
  const OneThread alone(inPooled);
  for (auto _ : state) {
    if (!BilinearUpscale(src, dst)) state.SkipWithError("refused");
    benchmark::DoNotOptimize(dst.GetPixels());
  }
  Finish(state, dst.GetPixels(), width * height);
}
void BM_ExactUpscalePooled(benchmark::State& s) { RunExactUpscale(s, true); }
void BM_ExactUpscaleOneThread(benchmark::State& s) { RunExactUpscale(s, false); }
BENCHMARK(BM_ExactUpscalePooled)->Args({320, 180, 2})->Args({1280, 720, 2})->Args({320, 180, 4})->Args({1280, 720, 4})
    ->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ExactUpscaleOneThread)->Args({320, 180, 2})->Args({1280, 720, 2})->Args({320, 180, 4})->Args({1280, 720, 4})
    ->Unit(benchmark::kMicrosecond)->UseRealTime();

// The general path on three-byte pixels (the background blur's enlargement of a camera frame).
const Image& SmallRGB() {
  static const Image third = [] {
    Image image;
    Small(kWidth / 3, kHeight / 3).ConvertInto(image, PixelFormat_RGB, 1);
    return image;
  }();
  return third;
}
void BM_Ours_UpscaleX3RGB(benchmark::State& s) { RunUpscaleOf(s, SmallRGB(), PixelFormat_RGB, false); }
BENCHMARK(BM_Ours_UpscaleX3RGB)->Unit(benchmark::kMillisecond)->UseRealTime();

#if VEK_HAVE_LIBYUV
void RunLibyuvScale(benchmark::State& state, int inFactor) {
  const Image& src = Small(kWidth / inFactor, kHeight / inFactor);
  Image dst(kWidth, kHeight, PixelFormat_RGBA);
  uint8_t* out = dst.GetWritablePixels();
  for (auto _ : state) {
    libyuv::ARGBScale(src.GetPixels(), src.GetStride(), int(src.GetWidth()), int(src.GetHeight()), out, kWidth * 4,
                      kWidth, kHeight, libyuv::kFilterBilinear);
    benchmark::DoNotOptimize(out);
  }
  Finish(state, out, kWidth * kHeight);
}
void BM_Libyuv_ScaleX2(benchmark::State& s) { RunLibyuvScale(s, 2); }
void BM_Libyuv_ScaleX3(benchmark::State& s) { RunLibyuvScale(s, 3); }
BENCHMARK(BM_Libyuv_ScaleX2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Libyuv_ScaleX3)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

#if VEK_HAVE_OPENCV
cv::Mat Wrap(const Image& inImage, int inType) {
  return cv::Mat(int(inImage.GetHeight()), int(inImage.GetWidth()), inType, const_cast<uint8_t*>(inImage.GetPixels()),
                 size_t(inImage.GetStride()));
}

// The straightforward composite: the matte spread to four channels, foreground x alpha plus
// background x (255 - alpha), each scaled by 1/255.
void BM_OpenCV_Compose(benchmark::State& state) {
  cv::setNumThreads(1);
  const cv::Mat fg = Wrap(Foreground(), CV_8UC4), bg = Wrap(Background(), CV_8UC4), m = Wrap(PersonMatte(), CV_8UC1);
  cv::Mat alpha, inverse, front, back, dst;
  const std::vector<cv::Mat> planes{m, m, m, m};
  for (auto _ : state) {
    cv::merge(planes, alpha);
    cv::subtract(cv::Scalar::all(255), alpha, inverse);
    cv::multiply(fg, alpha, front, 1.0 / 255.0);
    cv::multiply(bg, inverse, back, 1.0 / 255.0);
    cv::add(front, back, dst);
    benchmark::DoNotOptimize(dst.data);
  }
  Finish(state, dst.data, kWidth * kHeight);
}
BENCHMARK(BM_OpenCV_Compose)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenCV_LinearX3RGB(benchmark::State& state) {
  cv::setNumThreads(1);
  const cv::Mat src = Wrap(SmallRGB(), CV_8UC3);
  cv::Mat dst(kHeight, kWidth, CV_8UC3);
  for (auto _ : state) {
    cv::resize(src, dst, cv::Size(kWidth, kHeight), 0, 0, cv::INTER_LINEAR);
    benchmark::DoNotOptimize(dst.data);
  }
  Finish(state, dst.data, kWidth * kHeight);
}
BENCHMARK(BM_OpenCV_LinearX3RGB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenCV_AddWeighted(benchmark::State& state) {
  cv::setNumThreads(1);
  const cv::Mat a = Wrap(Foreground(), CV_8UC4), b = Wrap(Background(), CV_8UC4);
  cv::Mat dst(kHeight, kWidth, CV_8UC4);
  for (auto _ : state) {
    cv::addWeighted(a, 0.7, b, 0.3, 0.0, dst);
    benchmark::DoNotOptimize(dst.data);
  }
  Finish(state, dst.data, kWidth * kHeight);
}
BENCHMARK(BM_OpenCV_AddWeighted)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

const bool kRatios = [] {
#if VEK_HAVE_OPENCV
  vek::bench::AddRatio("BM_Ours_Compose/real_time", "BM_OpenCV_Compose/real_time", 1.0);
  vek::bench::AddRatio("BM_Ours_Blend/real_time", "BM_OpenCV_AddWeighted/real_time", 1.5);
  vek::bench::AddRatio("BM_Ours_UpscaleX3RGB/real_time", "BM_OpenCV_LinearX3RGB/real_time", 1.5);
#else
  vek::bench::AddNote("OpenCV: not available (compose and cross-fade references)");
#endif
#if VEK_HAVE_LIBYUV
  vek::bench::AddRatio("BM_Ours_UpscaleX2/real_time", "BM_Libyuv_ScaleX2/real_time", 2.0);
  vek::bench::AddRatio("BM_Ours_UpscaleX3/real_time", "BM_Libyuv_ScaleX3/real_time", 1.5);
#else
  vek::bench::AddNote("libyuv: not available (upscaler reference)");
#endif
  const int workers = int(vek::GetProcessorCount());
  if (workers < 2) {
    vek::bench::AddNote("pooled speed-up: not measurable (fewer than 2 processors)");
    return true;
  }
  // A speed-up of at least 0.7 x workers: pooled / one thread at most 1 / (0.7 x workers).
  vek::bench::AddNote("pooled against one thread, goal speed-up >= 0.7 x " + std::to_string(workers) + " workers");
  for (const char* name : {"Compose", "Blend", "UpscaleX2", "UpscaleX3"})
    vek::bench::AddRatio(std::string("BM_OursPooled_") + name + "/real_time",
                         std::string("BM_Ours_") + name + "/real_time", 1.0 / (0.7 * workers));
  for (const char* size : {"/320/180/2", "/1280/720/2", "/320/180/4", "/1280/720/4"})
    vek::bench::AddRatio(std::string("BM_ExactUpscalePooled") + size + "/real_time",
                         std::string("BM_ExactUpscaleOneThread") + size + "/real_time", 1.0);
  return true;
}();

}  // namespace

VEK_BENCH_MAIN()
