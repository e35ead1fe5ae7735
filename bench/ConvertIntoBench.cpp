// The conversion thread's work: a 1920 x 1080 BGRA master frame turned into 3-byte B, G, R and into
// R, G, B, A in an image kept between calls (CopyRegion, as the conversion thread writes into the
// buffers it keeps), on the calling thread (pool held) and on the worker pool, against libyuv's
// ARGBToRGB24 and ARGBToABGR on one thread (same byte orders in memory); beside them the same with
// Image::ConvertInto, which makes a new image per call; and the engine's turn of a 3-byte frame from
// B, G, R to R, G, B into an existing image, one thread each side, against libyuv's RAWToRGB24.
#include "bench/support/BenchRatio.h"
#include "unit_webcam_service/gfx/image/Image.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>

#if VEK_HAVE_LIBYUV
#include <libyuv.h>
#endif

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace vek::gfx;

constexpr int kWidth = 1920, kHeight = 1080;

const Image& Master() {
  static const Image frame = [] {
    Image img(kWidth, kHeight, PixelFormat_BGRA);
    uint8_t* p = img.GetWritablePixels();
    std::mt19937 random(1080);
    for (size_t i = 0; i < size_t(kWidth) * kHeight * 4; ++i) p[i] = uint8_t(random());
    return img;
  }();
  return frame;
}

void RunOurs(benchmark::State& state, int32_t inFormat, bool inPooled) {
  vek::WorkerPool::InitialiseWithCount(3, vek::GetProcessorCount());
  const Image& src = Master();
  Image out;
  // Holding the pool makes the conversion run on this thread alone.
  const int held = inPooled ? 0 : vek::WorkerPool::Acquire();
  for (auto _ : state) {
    if (!src.ConvertInto(out, inFormat, 1)) state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(out.GetPixels());
    benchmark::ClobberMemory();
  }
  if (held > 0) vek::WorkerPool::Release();
  state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}

// The same conversion into an existing image (no new storage per frame).
void RunOursRegion(benchmark::State& state, int32_t inFormat, bool inPooled) {
  vek::WorkerPool::InitialiseWithCount(3, vek::GetProcessorCount());
  const Image& src = Master();
  Image out(kWidth, kHeight, inFormat);
  const int held = inPooled ? 0 : vek::WorkerPool::Acquire();
  for (auto _ : state) {
    if (!src.CopyRegion(out, 0, 0, 0, 1)) state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(out.GetPixels());
    benchmark::ClobberMemory();
  }
  if (held > 0) vek::WorkerPool::Release();
  state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}

void BM_OursRegion_BGRAToBGR(benchmark::State& s) { RunOursRegion(s, PixelFormat_BGR, false); }
void BM_OursRegionPooled_BGRAToBGR(benchmark::State& s) { RunOursRegion(s, PixelFormat_BGR, true); }
void BM_OursRegion_BGRAToRGBA(benchmark::State& s) { RunOursRegion(s, PixelFormat_RGBA, false); }
void BM_OursRegionPooled_BGRAToRGBA(benchmark::State& s) { RunOursRegion(s, PixelFormat_RGBA, true); }
BENCHMARK(BM_OursRegion_BGRAToBGR)->UseRealTime();
BENCHMARK(BM_OursRegionPooled_BGRAToBGR)->UseRealTime();
BENCHMARK(BM_OursRegion_BGRAToRGBA)->UseRealTime();
BENCHMARK(BM_OursRegionPooled_BGRAToRGBA)->UseRealTime();

void BM_OursRegion_BGRToRGB(benchmark::State& state) {
  vek::WorkerPool::InitialiseWithCount(3, vek::GetProcessorCount());
  Image src;
  if (!Master().ConvertInto(src, PixelFormat_BGR, 1)) state.SkipWithError("conversion failed");
  Image out(kWidth, kHeight, PixelFormat_RGB);
  const int held = vek::WorkerPool::Acquire();
  for (auto _ : state) {
    if (!src.CopyRegion(out, 0, 0, 0, 1)) state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(out.GetPixels());
    benchmark::ClobberMemory();
  }
  if (held > 0) vek::WorkerPool::Release();
  state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_OursRegion_BGRToRGB)->UseRealTime();

void BM_Ours_BGRAToBGR(benchmark::State& s) { RunOurs(s, PixelFormat_BGR, false); }
void BM_Ours_BGRAToRGBA(benchmark::State& s) { RunOurs(s, PixelFormat_RGBA, false); }
void BM_OursPooled_BGRAToBGR(benchmark::State& s) { RunOurs(s, PixelFormat_BGR, true); }
void BM_OursPooled_BGRAToRGBA(benchmark::State& s) { RunOurs(s, PixelFormat_RGBA, true); }
BENCHMARK(BM_Ours_BGRAToBGR)->UseRealTime();
BENCHMARK(BM_Ours_BGRAToRGBA)->UseRealTime();
BENCHMARK(BM_OursPooled_BGRAToBGR)->UseRealTime();
BENCHMARK(BM_OursPooled_BGRAToRGBA)->UseRealTime();

// ConvertInto makes a new image per call, whose first touch costs page faults that can outweigh the
// conversion; the conversion thread writes into buffers it keeps, as the region forms do.
const char* const kNewImage = "ours makes a new image per call (allocation and first-touch page faults)";

const bool kSpeedUps = [] {
  const int workers = vek::GetProcessorCount();
  if (workers < 2) {
    vek::bench::AddNote("pooled speed-up: not measurable (fewer than 2 processors)");
    return true;
  }
  // Speed-up of at least 0.6 x workers: pooled / one thread at most 1 / (0.6 x workers).
  vek::bench::AddNote("pooled against one thread, goal speed-up >= 0.6 x " + std::to_string(workers) + " workers");
  for (const char* p : {"BGRAToBGR", "BGRAToRGBA"}) {
    vek::bench::AddRatio(std::string("BM_OursRegionPooled_") + p + "/real_time",
                         std::string("BM_OursRegion_") + p + "/real_time", 1.0 / (0.6 * workers));
    vek::bench::AddRatio(std::string("BM_OursPooled_") + p + "/real_time", std::string("BM_Ours_") + p + "/real_time",
                         0.0, kNewImage);
  }
  return true;
}();

#if VEK_HAVE_LIBYUV
void BM_Libyuv_ARGBToRGB24(benchmark::State& state) {
  const Image& src = Master();
  std::vector<uint8_t> dst(size_t(kWidth) * kHeight * 3);
  for (auto _ : state) {
    libyuv::ARGBToRGB24(src.GetPixels(), src.GetStride(), dst.data(), kWidth * 3, kWidth, kHeight);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}
void BM_Libyuv_ARGBToABGR(benchmark::State& state) {
  const Image& src = Master();
  std::vector<uint8_t> dst(size_t(kWidth) * kHeight * 4);
  for (auto _ : state) {
    libyuv::ARGBToABGR(src.GetPixels(), src.GetStride(), dst.data(), kWidth * 4, kWidth, kHeight);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}
void BM_Libyuv_RAWToRGB24(benchmark::State& state) {
  std::vector<uint8_t> src(size_t(kWidth) * kHeight * 3), dst(src.size());
  std::mt19937 random(720);
  for (uint8_t& b : src) b = uint8_t(random());
  for (auto _ : state) {
    libyuv::RAWToRGB24(src.data(), kWidth * 3, dst.data(), kWidth * 3, kWidth, kHeight);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_Libyuv_RAWToRGB24)->UseRealTime();
BENCHMARK(BM_Libyuv_ARGBToRGB24)->UseRealTime();
BENCHMARK(BM_Libyuv_ARGBToABGR)->UseRealTime();
const bool kLibyuvRatios = [] {
  vek::bench::AddRatio("BM_OursRegion_BGRAToBGR/real_time", "BM_Libyuv_ARGBToRGB24/real_time", 1.5);
  vek::bench::AddRatio("BM_OursRegion_BGRAToRGBA/real_time", "BM_Libyuv_ARGBToABGR/real_time", 1.5);
  vek::bench::AddRatio("BM_Ours_BGRAToBGR/real_time", "BM_Libyuv_ARGBToRGB24/real_time", 0.0,
                       std::string(kNewImage) + "; the reference writes into one kept buffer");
  vek::bench::AddRatio("BM_Ours_BGRAToRGBA/real_time", "BM_Libyuv_ARGBToABGR/real_time", 0.0,
                       std::string(kNewImage) + "; the reference writes into one kept buffer");
  vek::bench::AddRatio("BM_OursRegion_BGRToRGB/real_time", "BM_Libyuv_RAWToRGB24/real_time", 1.5);
  vek::bench::AddRatio("BM_OursRegionPooled_BGRAToBGR/real_time", "BM_Libyuv_ARGBToRGB24/real_time");
  vek::bench::AddRatio("BM_OursRegionPooled_BGRAToRGBA/real_time", "BM_Libyuv_ARGBToABGR/real_time");
  return true;
}();
#else
const bool kNoLibyuv = (vek::bench::AddNote("libyuv: not available"), true);
#endif

}  // namespace

VEK_BENCH_MAIN()
