// Blending rows of 1920 pixels: BGRA over BGRA (straight and premultiplied) and RGBA32f over BGRA,
// against libyuv's ARGBBlend and a straightforward OpenCV blend (products with an alpha plane, then a
// sum) on the same input.
#include "bench/support/BenchData.h"
#include "bench/support/BenchRatio.h"
#include "unit_webcam_service/gfx/rowops/RowTransformFactory.h"
#include "vek/PixelFormat.h"

#include <benchmark/benchmark.h>

#if VEK_HAVE_LIBYUV
#include <libyuv.h>
#endif
#if VEK_HAVE_OPENCV
#include <opencv2/core.hpp>
#endif

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace vek::gfx;
using vek::bench::RandomBytes;

constexpr int kWidth = 1920, kRows = 16;

std::vector<float> RandomFloats(size_t inSize) {
  std::mt19937 random(8);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<float> values(inSize);
  for (float& v : values) v = unit(random);
  return values;
}

template <class T>
void RunOurs(benchmark::State& state, int inSrc, int inOp, const std::vector<T>& inSource) {
  const int srcBytes = GetBytesPerPixel(inSrc);
  std::vector<uint8_t> dst = RandomBytes(size_t(kWidth) * kRows * 4);
  std::unique_ptr<VirtualRowTransform> blend(CreateRowTransform(inSrc, PixelFormat_BGRA, inOp));
  const uint8_t* src = reinterpret_cast<const uint8_t*>(inSource.data());
  for (auto _ : state) {
    for (int y = 0; y < kRows; ++y)
      blend->TransformRow(src + size_t(y) * kWidth * srcBytes, dst.data() + size_t(y) * kWidth * 4, kWidth);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kRows);
}

void BM_Ours_BlendBGRAOverBGRA(benchmark::State& s) {
  RunOurs(s, PixelFormat_BGRA, RowOp_Blend, RandomBytes(size_t(kWidth) * kRows * 4));
}
void BM_Ours_PremultipliedBGRAOverBGRA(benchmark::State& s) {
  RunOurs(s, PixelFormat_BGRA, RowOp_BlendPremultiplied, RandomBytes(size_t(kWidth) * kRows * 4));
}
void BM_Ours_BlendRGBA32fOverBGRA(benchmark::State& s) {
  RunOurs(s, PixelFormat_RGBA32f, RowOp_Blend, RandomFloats(size_t(kWidth) * kRows * 4));
}
BENCHMARK(BM_Ours_BlendBGRAOverBGRA);
BENCHMARK(BM_Ours_PremultipliedBGRAOverBGRA);
BENCHMARK(BM_Ours_BlendRGBA32fOverBGRA);

#if VEK_HAVE_LIBYUV
void BM_Libyuv_ARGBBlend(benchmark::State& state) {
  const std::vector<uint8_t> src = RandomBytes(size_t(kWidth) * kRows * 4);
  std::vector<uint8_t> dst = RandomBytes(src.size());
  for (auto _ : state) {
    for (int y = 0; y < kRows; ++y) {
      uint8_t* row = dst.data() + size_t(y) * kWidth * 4;
      libyuv::ARGBBlend(src.data() + size_t(y) * kWidth * 4, kWidth * 4, row, kWidth * 4, row, kWidth * 4, kWidth, 1);
    }
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kRows);
}
BENCHMARK(BM_Libyuv_ARGBBlend);
const bool kLibyuvRatios = (vek::bench::AddRatio("BM_Ours_BlendBGRAOverBGRA", "BM_Libyuv_ARGBBlend", 1.5),
                            vek::bench::AddRatio("BM_Ours_PremultipliedBGRAOverBGRA", "BM_Libyuv_ARGBBlend", 1.5),
                            vek::bench::AddRatio("BM_Ours_BlendRGBA32fOverBGRA", "BM_Libyuv_ARGBBlend", 1.5,
                                                 "ours reads 16-byte float pixels and blends each channel in "
                                                 "double, as the rule has it; libyuv reads 4-byte pixels and "
                                                 "blends in 8-bit integers"),
                            true);
#else
const bool kNoLibyuv = (vek::bench::AddNote("libyuv: not available"), true);
#endif

#if VEK_HAVE_OPENCV
// out = src * alpha / 255 + dst * (255 - alpha) / 255, one row at a time, with an alpha plane
// spread over the four channels.
template <int SrcType>
void RunOpenCV(benchmark::State& state, const cv::Mat& inSource, double inScale) {
  cv::Mat dst(kRows, kWidth, CV_8UC4, RandomBytes(size_t(kWidth) * kRows * 4).data());
  dst = dst.clone();
  cv::Mat alpha, alpha4, inverse4, a, b, dstF;
  for (auto _ : state) {
    for (int y = 0; y < kRows; ++y) {
      const cv::Mat src = inSource.row(y);
      cv::Mat row = dst.row(y);
      cv::extractChannel(src, alpha, 3);
      cv::Mat planes[] = {alpha, alpha, alpha, alpha};
      cv::merge(planes, 4, alpha4);
      cv::subtract(cv::Scalar::all(1.0 / inScale), alpha4, inverse4);
      cv::multiply(src, alpha4, a, inScale * 255.0, CV_32F);
      row.convertTo(dstF, CV_32F);
      cv::multiply(dstF, inverse4, b, inScale, CV_32F);
      cv::add(a, b, a);
      a.convertTo(row, CV_8U);
    }
    benchmark::DoNotOptimize(dst.data);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kRows);
}

void BM_OpenCV_BlendBGRAOverBGRA(benchmark::State& s) {
  std::vector<uint8_t> bytes = RandomBytes(size_t(kWidth) * kRows * 4);
  RunOpenCV<CV_8UC4>(s, cv::Mat(kRows, kWidth, CV_8UC4, bytes.data()).clone(), 1.0 / 255.0);
}
void BM_OpenCV_BlendRGBA32fOverBGRA(benchmark::State& s) {
  std::vector<float> values = RandomFloats(size_t(kWidth) * kRows * 4);
  RunOpenCV<CV_32FC4>(s, cv::Mat(kRows, kWidth, CV_32FC4, values.data()).clone(), 1.0 / 255.0);
}
BENCHMARK(BM_OpenCV_BlendBGRAOverBGRA);
BENCHMARK(BM_OpenCV_BlendRGBA32fOverBGRA);
const bool kOpenCVRatios = (vek::bench::AddRatio("BM_Ours_BlendBGRAOverBGRA", "BM_OpenCV_BlendBGRAOverBGRA"),
                            vek::bench::AddRatio("BM_Ours_BlendRGBA32fOverBGRA", "BM_OpenCV_BlendRGBA32fOverBGRA"), true);
#else
const bool kNoOpenCV = (vek::bench::AddNote("OpenCV: not available"), true);
#endif

}  // namespace

VEK_BENCH_MAIN()
