// The installation on a fresh machine root, timed once: the installer's run (copying the
// installation, registering it, installing the driver package and the camera service), the time
// from its end until a client holds the first picture, and the removal by the installation manager
// (until the script it leaves has deleted its copy). No reference program does this job: the
// figures are reported as they are.
#include "bench/support/BenchRatio.h"
#include "tests/support/RunningSystem.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/SpawnedProgram.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

double Seconds(std::chrono::steady_clock::time_point inFrom) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - inFrom).count();
}

void BM_InstallationOnAFreshRoot(benchmark::State& ioState) {
  double installation = -1, firstFrame = -1, removal = -1;
  std::string failure;
  for (auto _ : ioState) {
    vek::testing::ScopedMachineRoot root;
    vek::testing::RunningSystem system(root.Path());
    if (!system.TakeConsole() || system.Setup({"camera", "gen://red,blue?cw=80&rh=80"}) != 0 ||
        !system.StartSupervisor()) {
      failure = "the supervisor did not start";
      break;
    }
    const auto start = std::chrono::steady_clock::now();
    if (system.RunInstaller() != 0) {
      failure = "the installer failed";
      break;
    }
    installation = Seconds(start);
    const auto installed = std::chrono::steady_clock::now();
    const int code = vek::testing::RunProgram(
        VISTARO_VIEW_PROGRAM,
        {"--format", "bgr24", "--size", "640x360", "--frames", "1", "--timeout", "30000", "--wait-picture", "30000",
         "--quiet", "--output", root.Path() + "/frame"},
        90000, (root.Path() + "/view.txt").c_str());
    if (code != 0) {
      failure = "no picture reached the client";
      break;
    }
    firstFrame = Seconds(installed);
    const auto removing = std::chrono::steady_clock::now();
    if (system.Uninstall() != 0) {
      failure = "the removal failed";
      break;
    }
    removal = Seconds(removing);
    system.Stop();
  }
  if (!failure.empty()) {
    ioState.SkipWithError(failure.c_str());
    vek::bench::AddNote("installation on a fresh root: not measured (" + failure + ")");
    return;
  }
  ioState.counters["installation_s"] = installation;
  ioState.counters["first_frame_s"] = firstFrame;
  ioState.counters["removal_s"] = removal;
  char text[300];
  std::snprintf(text, sizeof text,
                "installation on a fresh root, one run: installation %.2f s, first frame %.2f s after it, "
                "removal %.2f s (no reference does this job)",
                installation, firstFrame, removal);
  vek::bench::AddNote(text);
}
BENCHMARK(BM_InstallationOnAFreshRoot)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

VEK_BENCH_MAIN()
