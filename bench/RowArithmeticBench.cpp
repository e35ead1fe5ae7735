// Modulate, Erase, Add and Subtract on rows of 1920 pixels, each against the Copy row of the same
// pair, and the 8-bit four-channel rows against libyuv's ARGBMultiply, ARGBAdd and ARGBSubtract and
// OpenCV's saturating add and subtract on the same input. ARGBMultiply scales every channel by its
// own source channel where Modulate scales by the source's green: the ratio compares cost only.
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
#include <string>
#include <vector>

namespace {

using namespace vek::gfx;
using vek::bench::RandomBytes;

constexpr int kWidth = 1920, kRows = 16;

void RunOurs(benchmark::State& state, int inSrc, int inDst, int inOp) {
  const int srcBytes = GetBytesPerPixel(inSrc), dstBytes = GetBytesPerPixel(inDst);
  const std::vector<uint8_t> src = RandomBytes(size_t(kWidth) * kRows * srcBytes, 1);
  std::vector<uint8_t> dst = RandomBytes(size_t(kWidth) * kRows * dstBytes, 2);
  std::unique_ptr<VirtualRowTransform> t(CreateRowTransform(inSrc, inDst, inOp));
  for (auto _ : state) {
    for (int y = 0; y < kRows; ++y)
      t->TransformRow(src.data() + size_t(y) * kWidth * srcBytes, dst.data() + size_t(y) * kWidth * dstBytes, kWidth);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kRows);
}

struct Pair {
  const char* name;
  int src, dst;
};
const Pair kPairs[] = {{"BGRAOntoBGRA", PixelFormat_BGRA, PixelFormat_BGRA},
                       {"RGBAOntoBGRA", PixelFormat_RGBA, PixelFormat_BGRA},
                       {"RGBOntoRGB", PixelFormat_RGB, PixelFormat_RGB},
                       {"RGBA16OntoBGRA", PixelFormat_RGBA16, PixelFormat_BGRA},
                       {"RGBA32fOntoRGBA32f", PixelFormat_RGBA32f, PixelFormat_RGBA32f}};
const char* const kOpNames[] = {"Copy", "", "Modulate", "Erase", "Add", "Subtract"};

std::string Name(int inOp, const Pair& inPair) { return std::string("BM_Ours_") + kOpNames[inOp] + inPair.name; }

// Every op of every pair, with its ratio to the Copy row of the same pair.
const bool kRegistered = [] {
  for (const Pair& p : kPairs)
    for (int op : {RowOp_Copy, RowOp_Modulate, RowOp_Erase, RowOp_Add, RowOp_Subtract}) {
      benchmark::RegisterBenchmark(Name(op, p).c_str(),
                                   [p, op](benchmark::State& s) { RunOurs(s, p.src, p.dst, op); });
      if (op != RowOp_Copy) vek::bench::AddRatio(Name(op, p), Name(RowOp_Copy, p));
    }
  return true;
}();

#if VEK_HAVE_LIBYUV
template <int (*Fn)(const uint8_t*, int, const uint8_t*, int, uint8_t*, int, int, int)>
void RunLibyuv(benchmark::State& state) {
  const std::vector<uint8_t> src = RandomBytes(size_t(kWidth) * kRows * 4, 1);
  std::vector<uint8_t> dst = RandomBytes(src.size(), 2);
  for (auto _ : state) {
    for (int y = 0; y < kRows; ++y) {
      uint8_t* row = dst.data() + size_t(y) * kWidth * 4;
      Fn(src.data() + size_t(y) * kWidth * 4, kWidth * 4, row, kWidth * 4, row, kWidth * 4, kWidth, 1);
    }
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kRows);
}
BENCHMARK(RunLibyuv<libyuv::ARGBMultiply>)->Name("BM_Libyuv_ARGBMultiply");
BENCHMARK(RunLibyuv<libyuv::ARGBAdd>)->Name("BM_Libyuv_ARGBAdd");
BENCHMARK(RunLibyuv<libyuv::ARGBSubtract>)->Name("BM_Libyuv_ARGBSubtract");
const bool kLibyuvRatios = (vek::bench::AddRatio("BM_Ours_ModulateBGRAOntoBGRA", "BM_Libyuv_ARGBMultiply", 3.0),
                            vek::bench::AddRatio("BM_Ours_AddBGRAOntoBGRA", "BM_Libyuv_ARGBAdd"),
                            vek::bench::AddRatio("BM_Ours_SubtractBGRAOntoBGRA", "BM_Libyuv_ARGBSubtract"), true);
#else
const bool kNoLibyuv = (vek::bench::AddNote("libyuv: not available"), true);
#endif

#if VEK_HAVE_OPENCV
template <bool Subtract>
void RunOpenCV(benchmark::State& state) {
  std::vector<uint8_t> srcBytes = RandomBytes(size_t(kWidth) * kRows * 4, 1);
  std::vector<uint8_t> dstBytes = RandomBytes(srcBytes.size(), 2);
  const cv::Mat src(kRows, kWidth, CV_8UC4, srcBytes.data());
  cv::Mat dst(kRows, kWidth, CV_8UC4, dstBytes.data());
  for (auto _ : state) {
    for (int y = 0; y < kRows; ++y) {
      cv::Mat row = dst.row(y);
      if (Subtract) cv::subtract(row, src.row(y), row);
      else cv::add(row, src.row(y), row);
    }
    benchmark::DoNotOptimize(dst.data);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kRows);
}
BENCHMARK(RunOpenCV<false>)->Name("BM_OpenCV_Add");
BENCHMARK(RunOpenCV<true>)->Name("BM_OpenCV_Subtract");
const bool kOpenCVRatios = (vek::bench::AddRatio("BM_Ours_AddBGRAOntoBGRA", "BM_OpenCV_Add", 3.0),
                            vek::bench::AddRatio("BM_Ours_SubtractBGRAOntoBGRA", "BM_OpenCV_Subtract", 3.0),
                            vek::bench::AddRatio("BM_Ours_AddRGBAOntoBGRA", "BM_OpenCV_Add", 3.0), true);
#else
const bool kNoOpenCV = (vek::bench::AddNote("OpenCV: not available"), true);
#endif

}  // namespace

VEK_BENCH_MAIN()
