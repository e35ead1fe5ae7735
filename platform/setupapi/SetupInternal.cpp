#include "platform/setupapi/SetupInternal.h"

#include "platform/registry/WideText.h"
#include "platform/scm/ServiceControl.h"
#include "platform/setupapi/DeviceNodes.h"

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

namespace platform::setupapi::internal {

namespace scm = platform::scm;

thread_local DWORD tLastError = ERROR_SUCCESS;

namespace {

// How long a driver gets to end after its stop, and the pace of asking.
constexpr auto kStopWait = std::chrono::seconds(10);
constexpr auto kPoll = std::chrono::milliseconds(20);

struct Opened {
  scm::SC_HANDLE mManager = nullptr;
  scm::SC_HANDLE mService = nullptr;
  ~Opened() {
    if (mService) scm::CloseServiceHandle(mService);
    if (mManager) scm::CloseServiceHandle(mManager);
  }
  DWORD Open(std::u16string_view inName, DWORD inAccess) {
    if (DWORD rc = scm::OpenSCManager(scm::SC_MANAGER_CONNECT, &mManager)) return rc;
    return scm::OpenService(mManager, inName, inAccess, &mService);
  }
  DWORD State() {
    scm::SERVICE_STATUS status{};
    return scm::QueryServiceStatus(mService, &status) == scm::NO_ERROR ? status.dwCurrentState : 0;
  }
  bool WaitForStopped() {
    const auto deadline = std::chrono::steady_clock::now() + kStopWait;
    for (;;) {
      const DWORD state = State();
      if (state == scm::SERVICE_STOPPED) return true;
      if (state == 0 || std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(kPoll);
    }
  }
};

}  // namespace

BOOL Fail(DWORD inError) {
  tLastError = inError;
  return 0;
}

BOOL Succeed() {
  tLastError = ERROR_SUCCESS;
  return 1;
}

Faults ReadFaults() {
  Faults faults;
  const char* text = std::getenv("VEK_SETUPAPI_FAULTS");
  if (!text) return faults;
  std::stringstream list(text);
  for (std::string item; std::getline(list, item, ',');) {
    if (item == "no-list") faults.mNoList = true;
    else if (item == "change-fails") faults.mChangeFails = true;
    else if (item == "change-needs-restart") faults.mChangeNeedsRestart = true;
    else if (item == "change-no-effect") faults.mChangeNoEffect = true;
    else if (item.rfind("update-error=", 0) == 0) {
      char* end = nullptr;
      const unsigned long long code = std::strtoull(item.c_str() + 13, &end, 0);
      if (end && *end == 0 && code <= 0xFFFFFFFFull) faults.mUpdateError = static_cast<DWORD>(code);
    }
  }
  return faults;
}

DWORD ServiceState(std::u16string_view inName) {
  Opened opened;
  if (opened.Open(inName, scm::SERVICE_QUERY_STATUS) != scm::NO_ERROR) return 0;
  return opened.State();
}

bool StartDriverService(std::u16string_view inName) {
  Opened opened;
  if (opened.Open(inName, scm::SERVICE_START | scm::SERVICE_QUERY_STATUS) != scm::NO_ERROR) return false;
  if (opened.State() == scm::SERVICE_STOP_PENDING && !opened.WaitForStopped()) return false;
  const DWORD rc = scm::StartService(opened.mService);
  if (rc != scm::NO_ERROR && rc != scm::ERROR_SERVICE_ALREADY_RUNNING) return false;
  return opened.State() == scm::SERVICE_RUNNING;
}

bool StopDriverService(std::u16string_view inName) {
  Opened opened;
  const DWORD rc = opened.Open(inName, scm::SERVICE_STOP | scm::SERVICE_QUERY_STATUS);
  if (rc == scm::ERROR_SERVICE_DOES_NOT_EXIST) return true;
  if (rc != scm::NO_ERROR) return false;
  scm::SERVICE_STATUS status{};
  const DWORD stop = scm::ControlService(opened.mService, scm::SERVICE_CONTROL_STOP, &status);
  if (stop != scm::NO_ERROR && stop != scm::ERROR_SERVICE_NOT_ACTIVE && stop != scm::ERROR_SERVICE_CANNOT_ACCEPT_CTRL) {
    return false;
  }
  return opened.WaitForStopped();
}

bool ServiceUsedByOtherNode(std::u16string_view inService, std::u16string_view inExcept) {
  std::vector<std::u16string> ids;
  if (ListDeviceNodes(ids) != ERROR_SUCCESS) return false;
  const std::u16string service = registry::Fold(inService), except = registry::Fold(inExcept);
  for (const auto& id : ids) {
    if (registry::Fold(id) == except || !IsNodeEnabled(id)) continue;
    if (registry::Fold(ReadNodeText(id, kServiceValue)) == service) return true;
  }
  return false;
}

}  // namespace platform::setupapi::internal

namespace platform::setupapi {

DWORD GetLastError() { return internal::tLastError; }
void SetLastError(DWORD inError) { internal::tLastError = inError; }

}  // namespace platform::setupapi
