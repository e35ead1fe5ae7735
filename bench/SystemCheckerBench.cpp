// The diagnostic tool's whole gathering, headless, on the machine it runs on (its own registry
// root, the machine's /sys and /proc, the software renderer and the null sound output): one run,
// with the milliseconds of each step as counters. No library does this job: there is no reference.
#include <benchmark/benchmark.h>

#include "bench/support/BenchRatio.h"
#include "platform/registry/Registry.h"
#include "tests/support/ScopedMachineRoot.h"
#include "unit_install_manager/system_checker/CheckerProgram.h"

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

namespace {

void BM_SystemCheckerGathering(benchmark::State& ioState) {
  setenv("VEK_AUDIO_OUTPUT", "null", 1);
  platform::registry::SetDefaultView(platform::registry::View::Bits32);
  vek::RegisterSystemCheckerClasses();
  std::vector<double> milliseconds(vek::kGatheringStepCount, 0.0);
  for (auto _ : ioState) {
    vek::testing::ScopedMachineRoot root;
    vek::CheckerProgram program;
    auto last = std::chrono::steady_clock::now();
    vek::GatherSystemInformation(nullptr, program, [&](int inIndex) {
      const auto now = std::chrono::steady_clock::now();
      milliseconds[inIndex] += std::chrono::duration<double, std::milli>(now - last).count();
      last = now;
    });
  }
  const auto& steps = vek::GatheringSteps();
  for (int i = 0; i < vek::kGatheringStepCount; ++i) {
    if (!steps[i].mReportKey) continue;
    ioState.counters[steps[i].mReportKey] = milliseconds[i] / double(ioState.iterations());
    std::printf("step %-14s %8.2f ms\n", steps[i].mReportKey, milliseconds[i] / double(ioState.iterations()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("BM_SystemCheckerGathering", BM_SystemCheckerGathering)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  vek::bench::AddNote("BM_SystemCheckerGathering: one headless gathering, milliseconds per step in the counters "
                      "(no reference does this job)");
  return vek::bench::RunWithRatios(argc, argv);
}
