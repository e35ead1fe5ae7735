// Row transforms on rows of 1920 pixels against libyuv on the same input: BGRA to BGR (libyuv's
// ARGB and RGB24 are these byte orders), BGR to BGRA, BGRA to RGB565, and BGRA to YUV. libyuv's
// YUY2 shares chroma between two pixels while our packed YUV keeps it per pixel, so that pair
// compares the cost of a row into YUV, not identical output.
#include "bench/support/BenchRatio.h"
#include "unit_webcam_service/gfx/rowops/RowTransformFactory.h"
#include "vek/PixelFormat.h"

#include <benchmark/benchmark.h>

#if VEK_HAVE_LIBYUV
#include <libyuv.h>
#endif

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace vek::gfx;

constexpr int kWidth = 1920, kRows = 16;

std::vector<uint8_t> RandomBytes(size_t inSize) {
  std::mt19937 random(42);
  std::vector<uint8_t> bytes(inSize);
  for (uint8_t& b : bytes) b = uint8_t(random());
  return bytes;
}

void RunOurs(benchmark::State& state, int inSrc, int inDst, int inDstBytes) {
  const int srcBytes = GetBytesPerPixel(inSrc);
  const std::vector<uint8_t> src = RandomBytes(size_t(kWidth) * kRows * srcBytes);
  std::vector<uint8_t> dst(size_t(kWidth) * kRows * inDstBytes);
  std::unique_ptr<VirtualRowTransform> transform(CreateRowTransform(inSrc, inDst, RowOp_Copy));
  for (auto _ : state) {
    for (int y = 0; y < kRows; ++y)
      transform->TransformRow(src.data() + size_t(y) * kWidth * srcBytes, dst.data() + size_t(y) * kWidth * inDstBytes,
                              kWidth);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kRows);
}

void BM_Ours_BGRAToBGR(benchmark::State& s) { RunOurs(s, PixelFormat_BGRA, PixelFormat_BGR, 3); }
void BM_Ours_BGRToBGRA(benchmark::State& s) { RunOurs(s, PixelFormat_BGR, PixelFormat_BGRA, 4); }
void BM_Ours_BGRAToRGB565(benchmark::State& s) { RunOurs(s, PixelFormat_BGRA, PixelFormat_RGB565, 2); }
void BM_Ours_BGRAToYUV(benchmark::State& s) { RunOurs(s, PixelFormat_BGRA, PixelFormat_YUV, 3); }
BENCHMARK(BM_Ours_BGRAToBGR);
BENCHMARK(BM_Ours_BGRToBGRA);
BENCHMARK(BM_Ours_BGRAToRGB565);
BENCHMARK(BM_Ours_BGRAToYUV);

#if VEK_HAVE_LIBYUV
using LibyuvRow = int (*)(const uint8_t*, int, uint8_t*, int, int, int);

void RunLibyuv(benchmark::State& state, LibyuvRow inConvert, int inSrcBytes, int inDstBytes) {
  const std::vector<uint8_t> src = RandomBytes(size_t(kWidth) * kRows * inSrcBytes);
  std::vector<uint8_t> dst(size_t(kWidth) * kRows * inDstBytes);
  for (auto _ : state) {
    for (int y = 0; y < kRows; ++y)
      inConvert(src.data() + size_t(y) * kWidth * inSrcBytes, kWidth * inSrcBytes,
                dst.data() + size_t(y) * kWidth * inDstBytes, kWidth * inDstBytes, kWidth, 1);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kRows);
}

void BM_Libyuv_ARGBToRGB24(benchmark::State& s) { RunLibyuv(s, libyuv::ARGBToRGB24, 4, 3); }
void BM_Libyuv_RGB24ToARGB(benchmark::State& s) { RunLibyuv(s, libyuv::RGB24ToARGB, 3, 4); }
void BM_Libyuv_ARGBToRGB565(benchmark::State& s) { RunLibyuv(s, libyuv::ARGBToRGB565, 4, 2); }
void BM_Libyuv_ARGBToYUY2(benchmark::State& s) { RunLibyuv(s, libyuv::ARGBToYUY2, 4, 2); }
BENCHMARK(BM_Libyuv_ARGBToRGB24);
BENCHMARK(BM_Libyuv_RGB24ToARGB);
BENCHMARK(BM_Libyuv_ARGBToRGB565);
BENCHMARK(BM_Libyuv_ARGBToYUY2);

const bool kRatios = (vek::bench::AddRatio("BM_Ours_BGRAToBGR", "BM_Libyuv_ARGBToRGB24", 2.0),
                      vek::bench::AddRatio("BM_Ours_BGRToBGRA", "BM_Libyuv_RGB24ToARGB", 2.0),
                      vek::bench::AddRatio("BM_Ours_BGRAToRGB565", "BM_Libyuv_ARGBToRGB565", 2.0),
                      vek::bench::AddRatio("BM_Ours_BGRAToYUV", "BM_Libyuv_ARGBToYUY2", 2.0), true);
#else
const bool kNote = (vek::bench::AddNote("libyuv: not available, no reference for the row transforms"), true);
#endif

}  // namespace

VEK_BENCH_MAIN()
