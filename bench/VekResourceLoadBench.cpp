// Loading libVekResource.so into a fresh process of a family program: the load itself (its tables
// built and translated, its path recorded), timed inside a forked child that has not loaded it. As
// in every family program, the base library's shared libraries (the registry's among them) are
// loaded already; the machine root exists, as on an installed machine. No library does this job, so
// it is reported against its budget of 50 ms.
#include <benchmark/benchmark.h>

#include "bench/support/BenchRatio.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"
#include "vek/MBString.h"
#include "vek/Registry.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char kLibrary[] = VEK_RESOURCE_LIBRARY;

// Nanoseconds the load took in a new child; negative when it failed.
int64_t LoadInChild() {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return -1;
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    close(pipeEnds[0]);
    const auto start = std::chrono::steady_clock::now();
    void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    using Count = int (*)();
    const auto count = library ? reinterpret_cast<Count>(dlsym(library, "VekGetErrorCount")) : nullptr;
    const bool loaded = count && count() > 0;
    int64_t elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    if (!loaded) elapsed = -1;
    const bool written = write(pipeEnds[1], &elapsed, sizeof elapsed) == ssize_t(sizeof elapsed);
    _exit(written ? 0 : 1);
  }
  close(pipeEnds[1]);
  int64_t elapsed = -1;
  if (read(pipeEnds[0], &elapsed, sizeof elapsed) != ssize_t(sizeof elapsed)) elapsed = -1;
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return elapsed;
}

void BM_LoadVekResourceInAFreshProcess(benchmark::State& ioState) {
  vek::testing::ScopedMachineRoot root;
  vek::testing::ScopedTempFolder translations;
  setenv("VEK_TRANSLATION_DIRS", translations.Path().c_str(), 1);
  // What a family program has done before it loads the library: used the registry.
  vek::RegistryKeyExists(1, vek::MBString("Software\\Vek"), 1);
  // The first load makes the machine hive; an installed machine has it.
  if (LoadInChild() < 0) {
    ioState.SkipWithError("the library does not load");
    return;
  }
  for (auto _ : ioState) {
    const int64_t elapsed = LoadInChild();
    if (elapsed < 0) {
      ioState.SkipWithError("the library does not load");
      break;
    }
    ioState.SetIterationTime(double(elapsed) * 1e-9);
  }
  unsetenv("VEK_TRANSLATION_DIRS");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("BM_LoadVekResourceInAFreshProcess", BM_LoadVekResourceInAFreshProcess)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  vek::bench::AddNote("BM_LoadVekResourceInAFreshProcess: budget 50 ms a load (no reference does this job)");
  return vek::bench::RunWithRatios(argc, argv);
}
