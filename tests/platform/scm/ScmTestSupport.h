// The fixture of the service control tests: a machine root of its own, a supervisor (vek-scm)
// serving it, and helpers to install the test service and to read what it logged. Everything the
// fixture starts is stopped when the test ends, whatever happened.
#pragma once

#include "platform/registry/WideText.h"
#include "platform/scm/ServiceControl.h"
#include "tests/support/ScopedMachineRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform::scm::testing {

// Handles that close themselves.
class ScHandle {
public:
  ScHandle() = default;
  ~ScHandle() { Reset(); }
  ScHandle(const ScHandle&) = delete;
  ScHandle& operator=(const ScHandle&) = delete;
  SC_HANDLE* Out() {
    Reset();
    return &mHandle;
  }
  operator SC_HANDLE() const { return mHandle; }
  void Reset() {
    if (mHandle) CloseServiceHandle(mHandle);
    mHandle = nullptr;
  }

private:
  SC_HANDLE mHandle = nullptr;
};

// Waits until inDone holds, at most inMilliseconds; returns whether it did.
inline bool WaitUntil(const std::function<bool()>& inDone, int inMilliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(inMilliseconds);
  for (;;) {
    if (inDone()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// What a test service was told to do.
struct TestServiceOptions {
  std::string mMode = "normal";
  bool mOnce = false;
  bool mDevices = false;
  int mStopMs = 0;
  int mStartMs = 0;
  DWORD mStartType = SERVICE_DEMAND_START;
  DWORD mRestartMs = 0;       // 0: no failure actions
  bool mNonCrashFailures = false;
};

class ScmTest : public ::testing::Test {
protected:
  ~ScmTest() override { StopSupervisor(); }

  // With inLogPath the supervisor's standard error goes to that file.
  void StartSupervisor(const std::string& inLogPath = {}) {
    ASSERT_LT(mSupervisor, 0);
    mSupervisor = fork();
    ASSERT_GE(mSupervisor, 0);
    if (mSupervisor == 0) {
      if (!inLogPath.empty()) {
        const int log = open(inLogPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (log < 0 || dup2(log, 2) < 0) _exit(126);
      }
      execl(VEK_SCM_PROGRAM, "vek-scm", "run", "--grace-ms", "10000", static_cast<char*>(nullptr));
      _exit(127);
    }
    const bool up = WaitUntil([] {
      SC_HANDLE manager = nullptr;
      if (OpenSCManager(SC_MANAGER_CONNECT, &manager) != NO_ERROR) return false;
      CloseServiceHandle(manager);
      return true;
    }, 15000);
    ASSERT_TRUE(up) << "vek-scm did not come up";
  }

  // Stops the supervisor (and with it its services); returns its exit code, -1 when it had to be
  // killed.
  int StopSupervisor() {
    if (mSupervisor < 0) return -1;
    kill(mSupervisor, SIGTERM);
    int status = 0, code = -1;
    const bool ended = WaitUntil([&] { return waitpid(mSupervisor, &status, WNOHANG) == mSupervisor; }, 30000);
    if (ended) {
      code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    } else {
      kill(mSupervisor, SIGKILL);
      waitpid(mSupervisor, nullptr, 0);
    }
    mSupervisor = -1;
    return code;
  }

  std::string LogPath(const std::string& inName) const { return mRoot.Path() + "/" + inName + ".log"; }

  // The test service's lines that start with inPrefix.
  std::vector<std::string> LogLines(const std::string& inName, const std::string& inPrefix = {}) const {
    std::ifstream file(LogPath(inName));
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
      if (line.compare(0, inPrefix.size(), inPrefix) == 0) lines.push_back(line);
    }
    return lines;
  }

  bool WaitForLog(const std::string& inName, const std::string& inPrefix, size_t inCount = 1, int inMs = 15000) const {
    return WaitUntil([&] { return LogLines(inName, inPrefix).size() >= inCount; }, inMs);
  }

  // The time at the end of a log line.
  static long long TimeOf(const std::string& inLine) { return std::stoll(inLine.substr(inLine.rfind(' ') + 1)); }

  // Installs the test service under inName through the layer's calls, as an installer would.
  void Install(const std::string& inName, const TestServiceOptions& inOptions = {}) {
    std::string command = std::string("\"") + SCM_TEST_SERVICE + "\" --log " + LogPath(inName) + " --mode " +
                          inOptions.mMode + " --stop-ms " + std::to_string(inOptions.mStopMs) + " --start-ms " + std::to_string(inOptions.mStartMs);
    if (inOptions.mOnce) command += " --once " + mRoot.Path() + "/" + inName + ".once";
    if (inOptions.mDevices) command += " --devices";
    ScHandle manager, service;
    ASSERT_EQ(OpenSCManager(SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE, manager.Out()), NO_ERROR);
    ASSERT_EQ(CreateService(manager, registry::ToUtf16(inName), registry::ToUtf16(inName + " display"),
                            SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, inOptions.mStartType, SERVICE_ERROR_NORMAL,
                            registry::ToUtf16(command), {}, nullptr, {}, {}, {}, service.Out()),
              NO_ERROR);
    if (inOptions.mRestartMs) {
      SC_ACTION action{SC_ACTION_RESTART, inOptions.mRestartMs};
      SERVICE_FAILURE_ACTIONSW actions{INFINITE, nullptr, nullptr, 1, &action};
      ASSERT_EQ(ChangeServiceConfig2(service, SERVICE_CONFIG_FAILURE_ACTIONS, &actions), NO_ERROR);
    }
    SERVICE_FAILURE_ACTIONS_FLAG flag{inOptions.mNonCrashFailures ? 1 : 0};
    ASSERT_EQ(ChangeServiceConfig2(service, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &flag), NO_ERROR);
  }

  DWORD Open(const std::string& inName, DWORD inAccess, ScHandle& outService) {
    if (!mManager) {
      if (DWORD rc = OpenSCManager(SC_MANAGER_CONNECT, mManager.Out())) return rc;
    }
    return OpenService(mManager, registry::ToUtf16(inName), inAccess, outService.Out());
  }

  SERVICE_STATUS Status(SC_HANDLE inService, DWORD* outPid = nullptr) {
    SERVICE_STATUS status{};
    EXPECT_EQ(QueryServiceStatusEx(inService, &status, outPid), NO_ERROR);
    return status;
  }

  bool WaitForState(SC_HANDLE inService, DWORD inState, int inMs = 15000) {
    return WaitUntil([&] { return Status(inService).dwCurrentState == inState; }, inMs);
  }

  // Opens a service with every right, starts it and waits until it runs.
  void StartRunning(const std::string& inName, ScHandle& outService, const std::vector<std::u16string>& inArguments = {}) {
    ASSERT_EQ(Open(inName, SERVICE_ALL_ACCESS, outService), NO_ERROR);
    ASSERT_EQ(StartService(outService, inArguments), NO_ERROR);
    ASSERT_TRUE(WaitForState(outService, SERVICE_RUNNING));
  }

  // Runs vek-scm with arguments; returns its exit code and fills outOutput with what it printed.
  int RunCommand(const std::string& inArguments, std::string& outOutput) {
    const std::string command = std::string(VEK_SCM_PROGRAM) + " " + inArguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    outOutput.clear();
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) outOutput += buffer;
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  vek::testing::ScopedMachineRoot mRoot;
  pid_t mSupervisor = -1;
  ScHandle mManager;
};

}  // namespace platform::scm::testing
