// The torso adjustment model's frame and the banded torso model's fit at 320 x 180, on one thread
// and on every worker. No library does these jobs: the figures are reported against budgets of 2 ms
// and 3 ms a frame on 8 workers.
#include "bench/support/BenchRatio.h"
#include "bench/support/OneThread.h"
#include "unit_webcam_service/playtime/torso/models/TorsoAdjust.h"
#include "unit_webcam_service/playtime/torso/models/TorsoBanded.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 180;
const vek::Rect kFace{141, 60, 179, 98};

// A textured background with a head disc and a widening torso in other colours.
vek::gfx::Image PersonFrame() {
  vek::gfx::Image frame(kWidth, kHeight, vek::gfx::PixelFormat_RGB);
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = frame.GetWritableRow(y);
    const int dy = y - 62;
    const int head = std::abs(dy) <= 26 ? int(std::sqrt(double(26 * 26 - dy * dy))) : -1;
    const int body = y < 80 ? -1 : y < 100 ? 20 : y < 120 ? 20 + (y - 100) * 36 / 20 : 56 + (y - 120) * 10 / 59;
    for (int x = 0; x < kWidth; ++x) {
      const bool person = std::abs(x - 160) <= std::max(head, body);
      const int t = int(40 * std::sin(x * 0.13) * std::cos(y * 0.09));
      row[3 * x] = uint8_t(person ? 60 + t / 2 : 170 + t);
      row[3 * x + 1] = uint8_t(person ? 70 + t / 2 : 110 + t);
      row[3 * x + 2] = uint8_t(person ? 90 - t / 2 : 60 - t / 2);
    }
  }
  return frame;
}

vek::gfx::Image Zeros() {
  vek::gfx::Image image(kWidth, kHeight, vek::gfx::PixelFormat_UInt8);
  for (int y = 0; y < kHeight; ++y) std::memset(image.GetWritableRow(y), 0, kWidth);
  return image;
}

void Adjust(benchmark::State& ioState, bool inOneThread) {
  const vek::gfx::Image frame = PersonFrame(), edges = Zeros();
  auto model = vek::gfx::CreateTorsoAdjustModel();
  vek::gfx::Image output = Zeros();
  model->Adjust(frame, true, kFace, edges, vek::gfx::Image(), output);  // past the seeding frame
  vek::bench::OneThread hold(inOneThread);
  for (auto _ : ioState) {
    model->Adjust(frame, true, kFace, edges, vek::gfx::Image(), output);
    benchmark::DoNotOptimize(output.GetPixels());
  }
}

void Fit(benchmark::State& ioState, bool inOneThread) {
  const vek::gfx::Image frame = PersonFrame();
  auto model = vek::gfx::CreateTorsoBanded();
  vek::gfx::Image output;
  model->Fit(frame, kFace, output);
  vek::bench::OneThread hold(inOneThread);
  for (auto _ : ioState) {
    model->Fit(frame, kFace, output);
    benchmark::DoNotOptimize(output.GetPixels());
  }
}

}  // namespace

int main(int argc, char** argv) {
  vek::WorkerPool::Initialise(1);
  benchmark::RegisterBenchmark("TorsoAdjustOneThread", Adjust, true)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("TorsoAdjustPooled", Adjust, false)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("TorsoBandedOneThread", Fit, true)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("TorsoBandedPooled", Fit, false)->Unit(benchmark::kMillisecond)->UseRealTime();
  const int workers = vek::WorkerPool::GetWorkerCount();
  std::string note = "No library does these jobs. Budgets on 8 workers: TorsoAdjustPooled under 2 ms, "
                     "TorsoBandedPooled under 3 ms a frame; this run has " +
                     std::to_string(workers) + " workers";
  if (workers < 8) note += ", so the budgets are not measurable here (the pooled figures are for these workers)";
  vek::bench::AddNote(note + ".");
  return vek::bench::RunWithRatios(argc, argv);
}
