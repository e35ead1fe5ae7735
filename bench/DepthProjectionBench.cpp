// The depth scatter of the depth camera: a 640x480 frame onto 320x180 and 1280x720, on one thread
// and on the pool. No library does this scatter, so the pooled run is compared with the one-thread
// run; the budget is 2 ms on the pool for 320x180. A depth frame of each size is also scattered
// onto an output of its size, on the pool and on the calling thread alone.
#include "bench/support/BenchRatio.h"
#include "bench/support/OneThread.h"
#include "unit_webcam_service/sources/ThreadedDepthProjection.h"
#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kDepthWidth = 640;
constexpr int kDepthHeight = 480;

struct DepthFrame {
  std::vector<uint16_t> depth;
  std::vector<float> uv;
};

// A smooth depth field with a camera-like uv map (a slight shift and scale), a few holes.
DepthFrame MakeFrame(int inWidth, int inHeight) {
  DepthFrame f;
  f.depth.resize(size_t(inWidth) * size_t(inHeight));
  f.uv.resize(f.depth.size() * 2);
  std::mt19937 random(5);
  std::uniform_int_distribution<int> noise(-20, 20);
  for (int y = 0; y < inHeight; ++y) {
    for (int x = 0; x < inWidth; ++x) {
      const size_t i = size_t(y) * size_t(inWidth) + size_t(x);
      f.depth[i] = uint16_t(noise(random) == 0 ? 0 : 400 + x + y + noise(random));
      f.uv[2 * i] = 0.05f + 0.9f * float(x) / float(inWidth);
      f.uv[2 * i + 1] = 0.02f + 0.96f * float(y) / float(inHeight);
    }
  }
  return f;
}

const DepthFrame& Frame() {
  static const DepthFrame frame = MakeFrame(kDepthWidth, kDepthHeight);
  return frame;
}

void Sized(benchmark::State& state, bool inOneThread) {
  const int width = int(state.range(0)), height = int(state.range(1));
  const DepthFrame frame = MakeFrame(width, height);
  auto projection = lumora::CreateThreadedDepthProjection();
  projection->Configure(width, height, width, height, 0, 50, 2000);
  std::vector<uint8_t> out(size_t(width) * size_t(height));
  vek::bench::OneThread hold(inOneThread);
  for (auto _ : state) {
    projection->Project(frame.depth.data(), frame.uv.data(), out.data());
    benchmark::DoNotOptimize(out.data());
  }
}

void Run(benchmark::State& state, bool inPooled) {
  const int width = int(state.range(0));
  const int height = int(state.range(1));
  const DepthFrame& frame = Frame();
  auto projection = lumora::CreateThreadedDepthProjection();
  projection->Configure(kDepthWidth, kDepthHeight, width, height, 0, 50, 2000);
  std::vector<uint8_t> out(size_t(width * height));
  const bool held = !inPooled && vek::WorkerPool::Acquire() > 0;
  for (auto _ : state) {
    projection->Project(frame.depth.data(), frame.uv.data(), out.data());
    benchmark::DoNotOptimize(out.data());
  }
  if (held) vek::WorkerPool::Release();
}

void BM_DepthProjectionPooled(benchmark::State& state) { Run(state, true); }
void BM_DepthProjectionOneThread(benchmark::State& state) { Run(state, false); }

BENCHMARK(BM_DepthProjectionPooled)->Args({320, 180})->Args({1280, 720})->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DepthProjectionOneThread)->Args({320, 180})->Args({1280, 720})->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  vek::WorkerPool::Initialise(1);
  const double goal = 1.0 / (0.5 * std::max(vek::WorkerPool::GetWorkerCount(), 1));
  for (const char* size : {"320/180", "1280/720"}) {
    vek::bench::AddRatio(std::string("BM_DepthProjectionPooled/") + size + "/real_time",
                         std::string("BM_DepthProjectionOneThread/") + size + "/real_time", goal);
  }
  vek::bench::AddNote("budget: BM_DepthProjectionPooled/320/180 under 2 ms");
  vek::bench::RegisterPooledPair("DepthProjectionSized", Sized, {{160, 120}, {320, 180}, {1280, 720}});
  return vek::bench::RunWithRatios(argc, argv);
}
