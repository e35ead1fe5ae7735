// Status cards and the logo's alpha folding. A whole 1920 x 1080 card (frame, logo, two text lines,
// the code and its mirror) with the fonts warm: goal under 20 ms. PremultiplyAlpha mode 0 on a
// 1080p BGRA frame, on the worker pool and on one thread, against libyuv's ARGBAttenuate on one
// thread: goals within 1.5x pooled and on one thread.
#include "bench/support/BenchRatio.h"
#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/output/filters/PremultiplyAlphaImpl.h"
#include "unit_webcam_service/service/StatusCard.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>

#if VEK_HAVE_LIBYUV
#include <libyuv.h>
#endif

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using namespace vek::gfx;

constexpr int kWidth = 1920, kHeight = 1080;

Image RandomFrame() {
  Image frame(kWidth, kHeight, PixelFormat_BGRA);
  uint8_t* p = frame.GetWritablePixels();
  std::mt19937 random(1080);
  for (size_t i = 0; i < size_t(kWidth) * kHeight * 4; ++i) p[i] = uint8_t(random());
  return frame;
}

// Cards are drawn into the frame pool's buffers, images over memory the pool owns (written in
// place); an image of its own storage is shared with the mirrored code's source while that is
// drawn, so it also pays one copy of the frame.
void RunCard(benchmark::State& state, bool inPoolBuffer) {
  vek::WorkerPool::InitialiseWithCount(3, vek::GetProcessorCount());
  // The logo is found in the current folder first.
  if (chdir(STATUS_CARD_LOGO_FOLDER) != 0) state.SkipWithError("no logo folder");
  std::vector<uint8_t> memory(size_t(kWidth) * kHeight * 4);
  Image frame = inPoolBuffer ? Image(ImageDescriptor(kWidth, kHeight, PixelFormat_BGRA), memory.data(), ImageDataKind_Dumb)
                             : Image(kWidth, kHeight, PixelFormat_BGRA);
  const vek::MBString first("No webcam"), second("Connect a camera");
  lumora::RenderStatusCard(frame, first, second, 401);  // warm fonts
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    lumora::RenderStatusCard(frame, first, second, 401);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::ClobberMemory();
  }
  const double ms = state.iterations() > 0 ? seconds * 1000.0 / double(state.iterations()) : 0.0;
  state.counters["ms_per_card"] = ms;
  state.counters["under_20ms_goal"] = ms < 20.0 ? 1 : 0;
}
void BM_StatusCard1080p_PoolBuffer(benchmark::State& s) { RunCard(s, true); }
void BM_StatusCard1080p_OwnImage(benchmark::State& s) { RunCard(s, false); }
BENCHMARK(BM_StatusCard1080p_PoolBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StatusCard1080p_OwnImage)->Unit(benchmark::kMillisecond)->UseRealTime();

void RunPremultiply(benchmark::State& state, bool inPooled) {
  vek::WorkerPool::InitialiseWithCount(3, vek::GetProcessorCount());
  Image frame = RandomFrame();
  // Holding the pool makes the folding run on this thread alone.
  const int held = inPooled ? 0 : vek::WorkerPool::Acquire();
  for (auto _ : state) {
    PremultiplyAlpha(frame, 0);
    benchmark::ClobberMemory();
  }
  if (held > 0) vek::WorkerPool::Release();
  state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}
void BM_OursPooled_PremultiplyAlpha(benchmark::State& s) { RunPremultiply(s, true); }
void BM_Ours_PremultiplyAlpha(benchmark::State& s) { RunPremultiply(s, false); }
BENCHMARK(BM_OursPooled_PremultiplyAlpha)->UseRealTime();
BENCHMARK(BM_Ours_PremultiplyAlpha)->UseRealTime();

#if VEK_HAVE_LIBYUV
void BM_Libyuv_ARGBAttenuate(benchmark::State& state) {
  Image frame = RandomFrame();
  uint8_t* p = frame.GetWritablePixels();
  for (auto _ : state) {
    libyuv::ARGBAttenuate(p, frame.GetStride(), p, frame.GetStride(), kWidth, kHeight);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_Libyuv_ARGBAttenuate)->UseRealTime();

const bool kRatios = [] {
  vek::bench::AddRatio("BM_OursPooled_PremultiplyAlpha/real_time", "BM_Libyuv_ARGBAttenuate/real_time", 1.5,
                       "ours on the worker pool (a worker per core), libyuv on one thread");
  vek::bench::AddRatio("BM_Ours_PremultiplyAlpha/real_time", "BM_Libyuv_ARGBAttenuate/real_time", 1.5);
  return true;
}();
#else
const bool kNoLibyuv =
    (vek::bench::AddNote("libyuv: not available (goal: PremultiplyAlpha mode 0 within 1.5x of ARGBAttenuate)"), true);
#endif

}  // namespace

VEK_BENCH_MAIN()
