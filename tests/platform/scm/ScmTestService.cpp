// A service for the tests of the service control layer. It writes what happens to it into a log
// file, one line per event with the monotonic time in ms last, and behaves as its options say:
//   --log FILE         where to write
//   --mode MODE        normal | fail1066 (reports stopped with 1066/1 once running) | crash (dies)
//   --once FILE        apply the mode only while FILE does not exist (it is made then)
//   --devices          register for capture-device notifications
//   --stop-ms N        time spent stop-pending before reporting stopped
//   --start-ms N       time spent start-pending before reporting running
#include "platform/ks/KsMedia.h"
#include "platform/registry/WideText.h"
#include "platform/scm/ServiceDispatcher.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <thread>
#include <time.h>
#include <unistd.h>

using namespace platform::scm;

namespace {

std::string gLog, gMode = "normal", gOnce;
bool gDevices = false;
int gStopMs = 0;
int gStartMs = 0;
std::thread::id gMainThread, gServiceMainThread;
SERVICE_STATUS_HANDLE gStatus = nullptr;
SERVICE_STATUS gState{SERVICE_WIN32_OWN_PROCESS, SERVICE_START_PENDING, 0, 0, 0, 0, 0};

long long NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

void Log(const std::string& inLine) {
  const std::string line = inLine + " " + std::to_string(NowMs()) + "\n";
  const int fd = open(gLog.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (write(fd, line.data(), line.size()) < 0) {
  }
  close(fd);
}

// Reported from the service's main thread and from the handler thread.
std::mutex gStateLock;

void Report(DWORD inState, DWORD inAccepted, DWORD inWin32 = 0, DWORD inSpecific = 0) {
  std::lock_guard<std::mutex> lock(gStateLock);
  gState.dwCurrentState = inState;
  gState.dwControlsAccepted = inAccepted;
  gState.dwWin32ExitCode = inWin32;
  gState.dwServiceSpecificExitCode = inSpecific;
  SetServiceStatus(gStatus, &gState);
}

// Whether the mode applies to this run.
bool ModeApplies() {
  if (gOnce.empty()) return true;
  const int fd = open(gOnce.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  close(fd);
  return true;
}

DWORD Handler(DWORD inControl, DWORD inEventType, void* inData, void*) {
  const std::thread::id self = std::this_thread::get_id();
  const bool ownThread = self != gMainThread && self != gServiceMainThread;
  Log("control " + std::to_string(inControl) + " " + std::to_string(inEventType) + " " +
      (ownThread ? "handler-thread" : "wrong-thread"));
  switch (inControl) {
    case SERVICE_CONTROL_STOP:
      Report(SERVICE_STOP_PENDING, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(gStopMs));
      Log("stopped 0 0");
      Report(SERVICE_STOPPED, 0);
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    case SERVICE_CONTROL_SESSIONCHANGE: {
      const auto* notification = static_cast<const WTSSESSION_NOTIFICATION*>(inData);
      Log("session " + std::to_string(inEventType) + " " + (notification ? std::to_string(notification->dwSessionId) : "-"));
      return NO_ERROR;
    }
    case SERVICE_CONTROL_DEVICEEVENT: {
      const auto* broadcast = static_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(inData);
      if (!broadcast) return NO_ERROR;
      Log("device " + std::to_string(inEventType) + " " + std::to_string(broadcast->dbcc_size) + " " +
          platform::com::GuidToString(broadcast->dbcc_classguid) + " " +
          platform::registry::ToUtf8(std::u16string(broadcast->dbcc_name)));
      return NO_ERROR;
    }
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

void ServiceMain(DWORD inArgc, char16_t** inArgv) {
  gServiceMainThread = std::this_thread::get_id();
  std::string arguments;
  for (DWORD i = 0; i < inArgc; ++i) arguments += (i ? "," : "") + platform::registry::ToUtf8(inArgv[i]);
  Log("servicemain " + std::to_string(inArgc) + " " + arguments);
  if (RegisterServiceCtrlHandlerEx(inArgv[0], Handler, nullptr, &gStatus) != NO_ERROR) {
    Log("no-handler");
    return;
  }
  if (gDevices) {
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = platform::ks::KSCATEGORY_CAPTURE;
    HDEVNOTIFY notify = nullptr;
    Log("devices " + std::to_string(RegisterDeviceNotification(gStatus, &filter, DEVICE_NOTIFY_SERVICE_HANDLE, &notify)));
  }
  Report(SERVICE_START_PENDING, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(gStartMs));
  Report(SERVICE_RUNNING, SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SESSIONCHANGE);
  Log("running");
  if (gMode != "normal" && ModeApplies()) {
    if (gMode == "fail1066") {
      Log("stopped 1066 1");
      Report(SERVICE_STOPPED, 0, ERROR_SERVICE_SPECIFIC_ERROR, 1);
    } else if (gMode == "crash") {
      Log("crash");
      raise(SIGKILL);
    }
  }
}

}  // namespace

int main(int inArgc, char** inArgv) {
  for (int i = 1; i < inArgc; ++i) {
    const std::string option = inArgv[i];
    const char* value = i + 1 < inArgc ? inArgv[i + 1] : "";
    if (option == "--log") gLog = value, ++i;
    else if (option == "--mode") gMode = value, ++i;
    else if (option == "--once") gOnce = value, ++i;
    else if (option == "--stop-ms") gStopMs = std::atoi(value), ++i;
    else if (option == "--start-ms") gStartMs = std::atoi(value), ++i;
    else if (option == "--devices") gDevices = true;
  }
  gMainThread = std::this_thread::get_id();
  Log("main " + std::to_string(getpid()));
  static const SERVICE_TABLE_ENTRYW kTable[] = {{u"ScmTestService", ServiceMain}, {nullptr, nullptr}};
  const DWORD rc = StartServiceCtrlDispatcher(kTable);
  Log("dispatcher-returned " + std::to_string(rc));
  return 0;
}
