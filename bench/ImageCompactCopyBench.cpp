// Compact copies of a 1080p BGRA frame against memcpy of the same bytes: the copy that makes a
// view writable runs on every cropped frame, so it must stay at memory speed. Copying an image
// (a reference, no pixels) is shown beside it.
#include "bench/support/BenchRatio.h"

#include "unit_webcam_service/gfx/image/Image.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

using vek::gfx::Image;

constexpr uint32_t kWidth = 1920, kHeight = 1080;
constexpr size_t kBytes = size_t(kWidth) * kHeight * 4;

// The frame as a view of a larger one (rows with gaps), and as a whole image (one block).
const Image& Parent() {
  static const Image parent = [] {
    Image image(2048, 1200, vek::gfx::PixelFormat_BGRA);
    std::memset(image.GetWritablePixels(), 7, image.GetDescriptor().GetDataSize());
    return image;
  }();
  return parent;
}

void CompactCopy(benchmark::State& state, const Image& inSource) {
  for (auto _ : state) {
    Image copy = inSource;
    copy.CompactCopy(inSource.GetData(), vek::gfx::ImageDataKind_Smart);
    benchmark::DoNotOptimize(copy.GetPixels());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}

void BM_CompactCopyView(benchmark::State& state) {
  const Image view(Parent(), vek::Rect{64, 60, 64 + kWidth, 60 + kHeight});
  CompactCopy(state, view);
}
BENCHMARK(BM_CompactCopyView);

void BM_CompactCopyWhole(benchmark::State& state) {
  Image whole(kWidth, kHeight, vek::gfx::PixelFormat_BGRA);
  std::memset(whole.GetWritablePixels(), 7, kBytes);
  CompactCopy(state, whole);
}
BENCHMARK(BM_CompactCopyWhole);

void BM_Memcpy(benchmark::State& state) {
  std::vector<uint8_t> source(kBytes, 7), target(kBytes);
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), kBytes);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_Memcpy);

void BM_ImageCopy(benchmark::State& state) {
  const Image& parent = Parent();
  for (auto _ : state) {
    Image copy = parent;
    benchmark::DoNotOptimize(copy.GetPixels());
  }
}
BENCHMARK(BM_ImageCopy);

// Goal: at least 0.8 of memcpy's bandwidth, that is at most 1.25 of its time.
const bool kRatios = (vek::bench::AddRatio("BM_CompactCopyView", "BM_Memcpy", 1.25),
                      vek::bench::AddRatio("BM_CompactCopyWhole", "BM_Memcpy", 1.25), true);

}  // namespace

VEK_BENCH_MAIN()
