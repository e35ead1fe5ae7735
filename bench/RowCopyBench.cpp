// A row copy of a 1080p BGRA frame, row by row with each image's own stride, against one memcpy of
// the whole block: the floor every per-row image operation is measured against.
#include "bench/support/BenchRatio.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kBytesPerPixel = 4;
constexpr size_t kStride = kWidth * kBytesPerPixel;

void BM_RowCopy(benchmark::State& state) {
  std::vector<uint8_t> source(kStride * kHeight, 7), target(kStride * kHeight);
  for (auto _ : state) {
    for (int y = 0; y < kHeight; ++y)
      std::memcpy(target.data() + y * kStride, source.data() + y * kStride, kWidth * kBytesPerPixel);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}
BENCHMARK(BM_RowCopy);

void BM_Memcpy(benchmark::State& state) {
  std::vector<uint8_t> source(kStride * kHeight, 7), target(kStride * kHeight);
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), source.size());
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}
BENCHMARK(BM_Memcpy);

const bool kRatios = (vek::bench::AddRatio("BM_RowCopy", "BM_Memcpy", 1.1), true);

}  // namespace

VEK_BENCH_MAIN()
