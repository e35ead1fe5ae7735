// The driver utility's two jobs as an installer runs them, on a fresh machine root with its
// supervisor: the virtual camera's driver package installed (a root device made, its driver
// bound and the host started, the camera service stopped and started around it) and uninstalled
// again. Only the two runs of VekInstallerUtils are timed. No library does this job: the time is
// reported in seconds, with no reference.
#include <benchmark/benchmark.h>

#include "bench/support/BenchRatio.h"
#include "platform/registry/WideText.h"
#include "platform/scm/ServiceControl.h"
#include "tests/support/ScopedMachineRoot.h"
#include "vek/ServiceHelpers.h"

#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

const std::string kHardwareId = "SW\\{9E2DBAE3-C2E9-4F7C-AFA9-8DD49AC92626}";

// The supervisor of the current machine root, stopped when the object goes.
class Supervisor {
public:
  Supervisor() {
    mPid = fork();
    if (mPid == 0) {
      execl(VEK_SCM_PROGRAM, "vek-scm", "run", static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 500 && !Up(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~Supervisor() {
    if (mPid <= 0) return;
    kill(mPid, SIGTERM);
    waitpid(mPid, nullptr, 0);
  }
  static bool Up() {
    platform::scm::SC_HANDLE manager = nullptr;
    if (platform::scm::OpenSCManager(platform::scm::SC_MANAGER_CONNECT, &manager) != platform::scm::NO_ERROR) return false;
    platform::scm::CloseServiceHandle(manager);
    return true;
  }

private:
  pid_t mPid = -1;
};

int RunUtility(const std::string& inArguments) {
  int code = 1000;
  const std::string line = std::string("\"") + VEK_INSTALLER_UTILS + "\" " + inArguments;
  return vek::RunProcessAndWait(platform::registry::ToUtf16(line), code) ? code : 1000;
}

void BM_InstallThenUninstallDriverPackage(benchmark::State& ioState) {
  // The traces of the runs are not what is measured.
  setenv("VEK_DEBUG_OUTPUT", "/dev/null", 1);
  for (auto _ : ioState) {
    vek::testing::ScopedMachineRoot root;
    Supervisor supervisor;
    if (!Supervisor::Up()) {
      ioState.SkipWithError("vek-scm does not start");
      break;
    }
    const auto start = std::chrono::steady_clock::now();
    const int installed = RunUtility("InstallOrUpdateDriver \"" + std::string(VISTARO_INF) + "\" \"" + kHardwareId +
                                     "\" LumoraVistaroService LumoraVistaro.cat");
    const int uninstalled = RunUtility("UninstallDriver \"" + kHardwareId + "\" LumoraVistaroService LumoraVistaro.cat");
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (installed != 0 || uninstalled != 0) {
      ioState.SkipWithError(("the utility failed: " + std::to_string(installed) + ", " + std::to_string(uninstalled)).c_str());
      break;
    }
    ioState.SetIterationTime(std::chrono::duration<double>(elapsed).count());
  }
  unsetenv("VEK_DEBUG_OUTPUT");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("BM_InstallThenUninstallDriverPackage", BM_InstallThenUninstallDriverPackage)
      ->UseManualTime()
      ->Unit(benchmark::kSecond);
  vek::bench::AddNote("BM_InstallThenUninstallDriverPackage: seconds for an install and an uninstall on a fresh root "
                      "(no reference does this job)");
  return vek::bench::RunWithRatios(argc, argv);
}
