// The worker pool against an OpenMP parallel-for over the same rows, in one run: the cost of one
// Run of an empty job, and the speed-up of a row job over a 1080p RGBA frame on all processors.
#include "bench/support/BenchRatio.h"
#include "vek/Atomic.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// A row of work with some arithmetic per pixel: a brightness and contrast change of RGBA.
void ProcessRow(const uint8_t* inSource, uint8_t* outTarget) {
  for (int x = 0; x < kWidth * 4; ++x) {
    const int value = (inSource[x] - 128) * 5 / 4 + 140;
    outTarget[x] = static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
  }
}

struct Frame {
  Frame() : source(size_t(kWidth) * kHeight * 4), target(source.size()) {
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 7);
  }
  std::vector<uint8_t> source, target;
};

Frame& TheFrame() {
  static Frame frame;
  return frame;
}

struct RowJob {
  void Rows(int) {
    Frame& frame = TheFrame();
    for (;;) {
      const int row = vek::AtomicIncrement(counter);
      if (row >= kHeight) break;
      const size_t offset = size_t(row) * kWidth * 4;
      ProcessRow(frame.source.data() + offset, frame.target.data() + offset);
    }
  }
  std::atomic<int32_t> counter{0};
};

struct EmptyJob {
  void Nothing(int) {}
};

// The workers run at the same priority as the reference threads, so the two compare like for like.
void EnsurePool() { vek::WorkerPool::Initialise(vek::Thread::kNormal); }

void BM_PoolEmptyRun(benchmark::State& state) {
  EnsurePool();
  EmptyJob job;
  for (auto _ : state) {
    if (vek::WorkerPool::Acquire() > 1) vek::WorkerPool::Run(vek::NewMemberCallback1Arg(&job, &EmptyJob::Nothing), true);
    vek::WorkerPool::Release();
  }
}

void BM_OmpEmptyRegion(benchmark::State& state) {
  const int threads = static_cast<int>(vek::GetProcessorCount());
  for (auto _ : state) {
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads)
    for (int i = 0; i < threads; ++i) benchmark::ClobberMemory();
  }
}

void BM_RowsOneThread(benchmark::State& state) {
  for (auto _ : state) {
    RowJob job;
    job.Rows(0);
    benchmark::DoNotOptimize(TheFrame().target.data());
  }
}

void BM_RowsPool(benchmark::State& state) {
  EnsurePool();
  for (auto _ : state) {
    RowJob job;
    if (vek::WorkerPool::Acquire() > 1)
      vek::WorkerPool::Run(vek::NewMemberCallback1Arg(&job, &RowJob::Rows), true);
    else
      job.Rows(0);
    vek::WorkerPool::Release();
    benchmark::DoNotOptimize(TheFrame().target.data());
  }
}

void BM_RowsOmp(benchmark::State& state) {
  Frame& frame = TheFrame();
  const int threads = static_cast<int>(vek::GetProcessorCount());
  for (auto _ : state) {
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads)
    for (int row = 0; row < kHeight; ++row) {
      const size_t offset = size_t(row) * kWidth * 4;
      ProcessRow(frame.source.data() + offset, frame.target.data() + offset);
    }
    benchmark::DoNotOptimize(frame.target.data());
  }
}

BENCHMARK(BM_PoolEmptyRun)->UseRealTime();
BENCHMARK(BM_OmpEmptyRegion)->UseRealTime();
BENCHMARK(BM_RowsOneThread)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowsPool)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowsOmp)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const unsigned cores = vek::GetProcessorCount();
  vek::bench::AddRatio("BM_PoolEmptyRun/real_time", "BM_OmpEmptyRegion/real_time", 1.2);
  vek::bench::AddRatio("BM_RowsPool/real_time", "BM_RowsOmp/real_time");
  if (cores >= 2) {
    // Speed-up = one thread / pool; the goal of at least 0.6 x workers is a ratio of at most its inverse.
    vek::bench::AddRatio("BM_RowsPool/real_time", "BM_RowsOneThread/real_time", 1.0 / (0.6 * cores));
    char note[160];
    std::snprintf(note, sizeof note, "speed-up goal: at least %.1f on %u processors (pool / one thread <= %.3f)",
                  0.6 * cores, cores, 1.0 / (0.6 * cores));
    vek::bench::AddNote(note);
  } else {
    vek::bench::AddNote("speed-up goal: not measurable on one processor");
  }
  return vek::bench::RunWithRatios(argc, argv);
}
