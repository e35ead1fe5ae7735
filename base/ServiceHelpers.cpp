#include "vek/ServiceHelpers.h"

#include "platform/osversion/OsVersion.h"
#include "platform/registry/WideText.h"
#include "platform/scm/ServiceControl.h"
#include "platform/session/Processes.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace vek {

namespace scm = platform::scm;

namespace {

void RealSleep(uint32_t inMilliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(inMilliseconds)); }

std::atomic<SleepFunction> gSleep{&RealSleep};
std::atomic<bool> gWow64{false};

// A manager and a service handle that close themselves.
struct OpenedService {
  scm::SC_HANDLE mManager = nullptr;
  scm::SC_HANDLE mService = nullptr;
  ~OpenedService() {
    if (mService) scm::CloseServiceHandle(mService);
    if (mManager) scm::CloseServiceHandle(mManager);
  }
  bool Open(const std::u16string& inName, scm::DWORD inAccess) {
    if (scm::OpenSCManager(scm::SC_MANAGER_CONNECT, &mManager) != scm::NO_ERROR) return false;
    return scm::OpenService(mManager, inName, inAccess, &mService) == scm::NO_ERROR;
  }
  // The state of the service, 0 when it cannot be read.
  bool Query(scm::DWORD& outState) {
    scm::SERVICE_STATUS status{};
    if (scm::QueryServiceStatus(mService, &status) != scm::NO_ERROR) return false;
    outState = status.dwCurrentState;
    return true;
  }
  // Polls while the service is in inPending. The counter grows by 2 per 50 ms poll against a
  // limit counted in polls: callers have always waited half the time they named.
  scm::DWORD WaitWhile(scm::DWORD inPending, int inTimeoutMs) {
    const int limit = inTimeoutMs / 50;
    scm::DWORD state = 0;
    for (int count = 0;; count += 2) {
      Sleep(50);
      if (!Query(state) || count >= limit || state != inPending) break;
    }
    return state;
  }
};

}  // namespace

void SetSleepFunction(SleepFunction inSleep) { gSleep.store(inSleep ? inSleep : &RealSleep); }

void Sleep(uint32_t inMilliseconds) { gSleep.load()(inMilliseconds); }

bool StartServiceAndWait(const std::u16string& inName, int inTimeoutMs) {
  OpenedService opened;
  if (!opened.Open(inName, scm::SERVICE_START | scm::SERVICE_QUERY_STATUS)) return false;
  if (scm::StartService(opened.mService) != scm::NO_ERROR) {
    // Refused as another caller's start is under way (a second installer): that start is waited
    // for, and answers as this one would have.
    scm::DWORD state = 0;
    if (!opened.Query(state)) return false;
    if (state == scm::SERVICE_START_PENDING) state = opened.WaitWhile(scm::SERVICE_START_PENDING, inTimeoutMs);
    return state == scm::SERVICE_RUNNING;
  }
  return opened.WaitWhile(scm::SERVICE_START_PENDING, inTimeoutMs) == scm::SERVICE_RUNNING;
}

namespace {

// Asks for a stop and waits while it is pending. A stop refused because the service is still
// starting (the supervisor has just started it) or already stopping is asked again once that ends,
// within the same time: answering from the refusal let an installer write over a program that was
// about to run. The polls count as WaitWhile's do. The state last seen, 0 when none could be read.
scm::DWORD StopAndWaitWhilePending(OpenedService& ioOpened, int inTimeoutMs) {
  const int limit = inTimeoutMs / 50;
  for (int count = 0;; count += 2) {
    scm::SERVICE_STATUS status{};
    if (scm::ControlService(ioOpened.mService, scm::SERVICE_CONTROL_STOP, &status) == scm::NO_ERROR) {
      return ioOpened.WaitWhile(scm::SERVICE_STOP_PENDING, std::max(0, inTimeoutMs - count * 50));
    }
    scm::DWORD state = 0;
    if (!ioOpened.Query(state)) return 0;
    if ((state != scm::SERVICE_START_PENDING && state != scm::SERVICE_STOP_PENDING) || count >= limit) return state;
    Sleep(50);
  }
}

}  // namespace

bool StopServiceAndWait(const std::u16string& inName, int inTimeoutMs) {
  OpenedService opened;
  if (!opened.Open(inName, scm::SERVICE_STOP | scm::SERVICE_QUERY_STATUS | scm::DELETE)) return false;
  return StopAndWaitWhilePending(opened, inTimeoutMs) == scm::SERVICE_STOPPED;
}

bool StopAndDeleteService(const std::u16string& inName, int inTimeoutMs) {
  OpenedService opened;
  if (!opened.Open(inName, scm::DELETE | scm::SERVICE_STOP | scm::SERVICE_QUERY_STATUS)) return false;
  StopAndWaitWhilePending(opened, inTimeoutMs);
  return scm::DeleteService(opened.mService) == scm::NO_ERROR;
}

bool RunProcessAndWait(const std::u16string& inCommandLine, int& ioExitCode) {
  platform::session::StartRequest request;
  request.mCommandLine = platform::registry::ToUtf8(inCommandLine);
  platform::session::StartedProcess process;
  if (platform::session::StartProcess(request, process) != 0) return false;
  uint32_t code = platform::session::kStillActive;
  while (platform::session::GetExitCodeProcess(process, code) == 0) {
    Sleep(50);
    if (code != platform::session::kStillActive) break;
  }
  ioExitCode = static_cast<int>(code);
  return true;
}

bool IsWow64() {
  if (gWow64.load()) return true;
  const auto isWow64Process = platform::osversion::LookupIsWow64Process();
  if (!isWow64Process) return false;
  bool wow64 = false;
  if (!isWow64Process(&wow64) || !wow64) return false;
  gWow64.store(true);
  return true;
}

}  // namespace vek
