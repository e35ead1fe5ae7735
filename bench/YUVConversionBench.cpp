// The colour path of every camera frame: 1280 x 720 YUY2 to BGRA, NV12 to BGRA and I420 to 3-byte
// B, G, R, ours on one thread and on the worker pool, against libyuv (YUY2ToARGB, NV12ToARGB,
// I420ToRGB24) and OpenCV cvtColor on one thread and on its own threads. libyuv rounds differently:
// speed only is compared.
#include "bench/support/BenchRatio.h"
#include "bench/support/OneThread.h"
#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/gfx/image/PixelTypes.h"
#include "unit_webcam_service/gfx/colour/YUVReformat.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>

#if VEK_HAVE_LIBYUV
#include <libyuv.h>
#endif
#if VEK_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace vek::gfx;

constexpr int kWidth = 1280, kHeight = 720;

Image Frame(int inFormat) {
  Image img(kWidth, kHeight, inFormat);
  uint8_t* p = img.GetWritablePixels();
  std::mt19937 random(601);
  const uint32_t size = GetImageDataSize(inFormat, uint32_t(img.GetStride()), kHeight);
  for (uint32_t i = 0; i < size; ++i) p[i] = uint8_t(random());
  return img;
}

// Ours on the calling thread: the one band a conversion runs when the pool is busy.
template <class P>
void RunSingle(benchmark::State& state, int inFormat) {
  const Image src = Frame(inFormat);
  const int stride = kWidth * int(sizeof(P));
  std::vector<uint8_t> dst(size_t(stride) * kHeight);
  YUVReformat<P> job{dst.data(), stride, 0, 0, kWidth, kHeight, 1, 1, {}};
  job.mSource.Init(src, 1);
  for (auto _ : state) {
    job.ProcessBand(0);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}

template <class P>
void RunPooled(benchmark::State& state, int inFormat) {
  vek::WorkerPool::InitialiseWithCount(3, vek::GetProcessorCount());
  const Image src = Frame(inFormat);
  const int stride = kWidth * int(sizeof(P));
  std::vector<uint8_t> dst(size_t(stride) * kHeight);
  for (auto _ : state) {
    src.ConvertYUVRegion<P>(dst.data(), stride, 0, 0, kWidth, kHeight, 1);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}

void BM_Ours_YUY2ToBGRA(benchmark::State& s) { RunSingle<PixelBGRA>(s, PixelFormat_YUY2); }
void BM_Ours_NV12ToBGRA(benchmark::State& s) { RunSingle<PixelBGRA>(s, PixelFormat_NV12); }
void BM_Ours_I420ToBGR(benchmark::State& s) { RunSingle<PixelBGR>(s, PixelFormat_I420); }
void BM_OursPooled_YUY2ToBGRA(benchmark::State& s) { RunPooled<PixelBGRA>(s, PixelFormat_YUY2); }
void BM_OursPooled_NV12ToBGRA(benchmark::State& s) { RunPooled<PixelBGRA>(s, PixelFormat_NV12); }
void BM_OursPooled_I420ToBGR(benchmark::State& s) { RunPooled<PixelBGR>(s, PixelFormat_I420); }
BENCHMARK(BM_Ours_YUY2ToBGRA);
BENCHMARK(BM_Ours_NV12ToBGRA);
BENCHMARK(BM_Ours_I420ToBGR);
BENCHMARK(BM_OursPooled_YUY2ToBGRA)->UseRealTime();
BENCHMARK(BM_OursPooled_NV12ToBGRA)->UseRealTime();
BENCHMARK(BM_OursPooled_I420ToBGR)->UseRealTime();

// The camera's YUY2 to BGRA on the pool and on the calling thread alone, small frames and 720p:
// the pooled side must never be the slower one.
void RunYUY2Pair(benchmark::State& state, bool inOneThread) {
  vek::WorkerPool::InitialiseWithCount(3, vek::GetProcessorCount());
  const int width = int(state.range(0)), height = int(state.range(1));
  Image src(uint32_t(width), uint32_t(height), PixelFormat_YUY2);
  std::mt19937 random(601);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < 2 * width; ++x) src.GetWritableRow(y)[x] = uint8_t(random());
  std::vector<uint8_t> dst(size_t(width) * size_t(height) * 4);
  vek::bench::OneThread hold(inOneThread);
  for (auto _ : state) {
    src.ConvertYUVRegion<PixelBGRA>(dst.data(), width * 4, 0, 0, width, height, 1);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
}
const bool kYUY2Pair = (vek::bench::RegisterPooledPair("YUY2ToBGRA", RunYUY2Pair, {{160, 120}, {320, 180}, {1280, 720}}), true);

#if VEK_HAVE_LIBYUV
void BM_Libyuv_YUY2ToARGB(benchmark::State& state) {
  const Image src = Frame(PixelFormat_YUY2);
  std::vector<uint8_t> dst(size_t(kWidth) * kHeight * 4);
  for (auto _ : state) {
    libyuv::YUY2ToARGB(src.GetPixels(), src.GetStride(), dst.data(), kWidth * 4, kWidth, kHeight);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}
void BM_Libyuv_NV12ToARGB(benchmark::State& state) {
  const Image src = Frame(PixelFormat_NV12);
  std::vector<uint8_t> dst(size_t(kWidth) * kHeight * 4);
  for (auto _ : state) {
    libyuv::NV12ToARGB(src.GetPixels(), src.GetStride(), src.GetUPlane(), src.GetStride(), dst.data(), kWidth * 4,
                       kWidth, kHeight);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}
void BM_Libyuv_I420ToRGB24(benchmark::State& state) {
  const Image src = Frame(PixelFormat_I420);
  std::vector<uint8_t> dst(size_t(kWidth) * kHeight * 3);
  for (auto _ : state) {
    libyuv::I420ToRGB24(src.GetPixels(), src.GetStride(), src.GetUPlane(), src.GetStride() / 2, src.GetVPlane(),
                        src.GetStride() / 2, dst.data(), kWidth * 3, kWidth, kHeight);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_Libyuv_YUY2ToARGB);
BENCHMARK(BM_Libyuv_NV12ToARGB);
BENCHMARK(BM_Libyuv_I420ToRGB24);
const bool kLibyuvRatios = [] {
  const char* pairs[][3] = {{"YUY2ToBGRA", "YUY2ToARGB"}, {"NV12ToBGRA", "NV12ToARGB"}, {"I420ToBGR", "I420ToRGB24"}};
  // The camera's own format has the tighter goal.
  for (int i = 0; i < 3; ++i)
    vek::bench::AddRatio(std::string("BM_Ours_") + pairs[i][0], std::string("BM_Libyuv_") + pairs[i][1], i == 0 ? 1.5 : 3.0);
  if (vek::GetProcessorCount() >= 4) {
    for (auto& p : pairs)
      vek::bench::AddRatio(std::string("BM_OursPooled_") + p[0] + "/real_time", std::string("BM_Libyuv_") + p[1], 1.0);
  } else {
    vek::bench::AddNote("pooled on 4 or more workers against single-threaded libyuv: not measurable (fewer than 4 "
                        "processors)");
  }
  return true;
}();
#else
const bool kNoLibyuv = (vek::bench::AddNote("libyuv: not available"), true);
#endif

#if VEK_HAVE_OPENCV
template <int Code>
void RunOpenCV(benchmark::State& state, int inFormat, int inThreads) {
  cv::setNumThreads(inThreads);
  const Image src = Frame(inFormat);
  const bool planar = inFormat != PixelFormat_YUY2;
  const cv::Mat in = planar ? cv::Mat(kHeight * 3 / 2, kWidth, CV_8UC1, const_cast<uint8_t*>(src.GetPixels()))
                            : cv::Mat(kHeight, kWidth, CV_8UC2, const_cast<uint8_t*>(src.GetPixels()));
  cv::Mat out;
  for (auto _ : state) {
    cv::cvtColor(in, out, Code);
    benchmark::DoNotOptimize(out.data);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
  cv::setNumThreads(-1);
}
void BM_OpenCV_YUY2ToBGRA(benchmark::State& s) { RunOpenCV<cv::COLOR_YUV2BGRA_YUY2>(s, PixelFormat_YUY2, 1); }
void BM_OpenCV_NV12ToBGRA(benchmark::State& s) { RunOpenCV<cv::COLOR_YUV2BGRA_NV12>(s, PixelFormat_NV12, 1); }
void BM_OpenCV_I420ToBGR(benchmark::State& s) { RunOpenCV<cv::COLOR_YUV2BGR_I420>(s, PixelFormat_I420, 1); }
void BM_OpenCVThreads_YUY2ToBGRA(benchmark::State& s) { RunOpenCV<cv::COLOR_YUV2BGRA_YUY2>(s, PixelFormat_YUY2, -1); }
void BM_OpenCVThreads_NV12ToBGRA(benchmark::State& s) { RunOpenCV<cv::COLOR_YUV2BGRA_NV12>(s, PixelFormat_NV12, -1); }
void BM_OpenCVThreads_I420ToBGR(benchmark::State& s) { RunOpenCV<cv::COLOR_YUV2BGR_I420>(s, PixelFormat_I420, -1); }
BENCHMARK(BM_OpenCV_YUY2ToBGRA);
BENCHMARK(BM_OpenCV_NV12ToBGRA);
BENCHMARK(BM_OpenCV_I420ToBGR);
BENCHMARK(BM_OpenCVThreads_YUY2ToBGRA)->UseRealTime();
BENCHMARK(BM_OpenCVThreads_NV12ToBGRA)->UseRealTime();
BENCHMARK(BM_OpenCVThreads_I420ToBGR)->UseRealTime();
const bool kOpenCVRatios = [] {
  for (const char* p : {"YUY2ToBGRA", "NV12ToBGRA", "I420ToBGR"}) {
    vek::bench::AddRatio(std::string("BM_Ours_") + p, std::string("BM_OpenCV_") + p);
    vek::bench::AddRatio(std::string("BM_OursPooled_") + p + "/real_time", std::string("BM_OpenCVThreads_") + p + "/real_time");
  }
  return true;
}();
#else
const bool kNoOpenCV = (vek::bench::AddNote("OpenCV: not available"), true);
#endif

}  // namespace

VEK_BENCH_MAIN()
