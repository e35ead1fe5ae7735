// vek-scm: the supervisor of services ("vek-scm run") and a command line for people and tests to
// install, delete, start, stop, query and control services.
#include "platform/com/Guid.h"
#include "platform/registry/WideText.h"
#include "platform/scm/ServiceControl.h"
#include "platform/scm/ServiceSupervisor.h"
#include "platform/sysinfo/HardwareKeys.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace platform::scm;
using platform::registry::ToUtf16;
using platform::registry::ToUtf8;

namespace {

void Usage() {
  std::fputs(
      "usage: vek-scm run [--v4l2 FOLDER] [--grace-ms N]\n"
      "       vek-scm hardware\n"
      "       vek-scm install NAME COMMAND-LINE [--display TEXT] [--start auto|demand|disabled]\n"
      "               [--description TEXT] [--restart-ms N] [--reset-seconds N|infinite]\n"
      "               [--non-crash-failures] [--depend NAME]...\n"
      "       vek-scm delete NAME\n"
      "       vek-scm start NAME [ARGUMENT]...\n"
      "       vek-scm stop NAME [--wait-ms N]\n"
      "       vek-scm query NAME\n"
      "       vek-scm control NAME stop|pause|continue|interrogate|shutdown|sessionchange|deviceevent|CODE\n"
      "               [--event-type N] [--session N] [--class GUID] [--device-path PATH]\n",
      stderr);
}

int Fail(const char* inWhat, DWORD inError) {
  std::fprintf(stderr, "vek-scm: %s failed: error %u\n", inWhat, inError);
  return 1;
}

bool ParseNumber(const char* inText, DWORD& outValue) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(inText, &end, 0);
  if (errno || !end || *end || end == inText || value > 0xFFFFFFFFull) return false;
  outValue = static_cast<DWORD>(value);
  return true;
}

// An open manager and service that close themselves.
struct Opened {
  SC_HANDLE mManager = nullptr;
  SC_HANDLE mService = nullptr;
  ~Opened() {
    if (mService) CloseServiceHandle(mService);
    if (mManager) CloseServiceHandle(mManager);
  }
  DWORD Open(const std::string& inName, DWORD inAccess) {
    if (DWORD rc = OpenSCManager(SC_MANAGER_CONNECT, &mManager)) return rc;
    return OpenService(mManager, ToUtf16(inName), inAccess, &mService);
  }
};

const char* StateName(DWORD inState) {
  static const char* const kNames[] = {"", "STOPPED", "START_PENDING", "STOP_PENDING", "RUNNING",
                                       "CONTINUE_PENDING", "PAUSE_PENDING", "PAUSED"};
  return inState >= 1 && inState <= 7 ? kNames[inState] : "UNKNOWN";
}

const char* StartName(DWORD inStart) {
  switch (inStart) {
    case SERVICE_AUTO_START: return "AUTO_START";
    case SERVICE_DEMAND_START: return "DEMAND_START";
    case SERVICE_DISABLED: return "DISABLED";
    default: return "UNKNOWN";
  }
}

const char* ActionName(DWORD inType) {
  switch (inType) {
    case SC_ACTION_NONE: return "NONE";
    case SC_ACTION_RESTART: return "RESTART";
    case SC_ACTION_REBOOT: return "REBOOT";
    case SC_ACTION_RUN_COMMAND: return "RUN_COMMAND";
    default: return "UNKNOWN";
  }
}

int Run(int inArgc, char** inArgv) {
  ServiceSupervisor::Options options;
  for (int i = 2; i < inArgc; ++i) {
    DWORD value = 0;
    if (!std::strcmp(inArgv[i], "--v4l2") && i + 1 < inArgc) {
      options.mV4l2Folder = inArgv[++i];
    } else if (!std::strcmp(inArgv[i], "--grace-ms") && i + 1 < inArgc && ParseNumber(inArgv[++i], value)) {
      options.mShutdownGraceMs = static_cast<int>(value);
    } else {
      Usage();
      return 2;
    }
  }
  // The hardware keys are volatile: they describe this start, as Windows writes them at boot.
  if (const DWORD error = platform::sysinfo::WriteHardwareKeys()) Fail("writing the hardware keys", error);
  ServiceSupervisor supervisor(options);
  const DWORD rc = supervisor.Run();
  return rc == NO_ERROR ? 0 : Fail("run", rc);
}

// Writes the hardware keys again, for a device plugged in since the start.
int Hardware(int inArgc, char**) {
  if (inArgc != 2) return Usage(), 2;
  const DWORD error = platform::sysinfo::WriteHardwareKeys();
  return error == NO_ERROR ? 0 : Fail("hardware", error);
}

int Install(int inArgc, char** inArgv) {
  if (inArgc < 4) {
    Usage();
    return 2;
  }
  const std::u16string name = ToUtf16(inArgv[2]);
  const std::u16string command = ToUtf16(inArgv[3]);
  std::u16string display = name, description;
  DWORD start = SERVICE_DEMAND_START, reset = INFINITE, restartMs = 0;
  bool restart = false, nonCrash = false, hasDescription = false;
  std::vector<std::u16string> dependencies;
  for (int i = 4; i < inArgc; ++i) {
    const std::string option = inArgv[i];
    const bool hasValue = i + 1 < inArgc;
    if (option == "--display" && hasValue) {
      display = ToUtf16(inArgv[++i]);
    } else if (option == "--start" && hasValue) {
      const std::string value = inArgv[++i];
      if (value == "auto") start = SERVICE_AUTO_START;
      else if (value == "demand") start = SERVICE_DEMAND_START;
      else if (value == "disabled") start = SERVICE_DISABLED;
      else return Usage(), 2;
    } else if (option == "--description" && hasValue) {
      description = ToUtf16(inArgv[++i]);
      hasDescription = true;
    } else if (option == "--restart-ms" && hasValue && ParseNumber(inArgv[i + 1], restartMs)) {
      ++i;
      restart = true;
    } else if (option == "--reset-seconds" && hasValue) {
      const std::string value = inArgv[++i];
      if (value != "infinite" && !ParseNumber(value.c_str(), reset)) return Usage(), 2;
    } else if (option == "--non-crash-failures") {
      nonCrash = true;
    } else if (option == "--depend" && hasValue) {
      dependencies.push_back(ToUtf16(inArgv[++i]));
    } else {
      Usage();
      return 2;
    }
  }
  SC_HANDLE manager = nullptr, service = nullptr;
  if (DWORD rc = OpenSCManager(SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE, &manager)) return Fail("install", rc);
  DWORD rc = CreateService(manager, name, display, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, start,
                           SERVICE_ERROR_NORMAL, command, {}, nullptr, dependencies, {}, {}, &service);
  if (rc == NO_ERROR && hasDescription) {
    SERVICE_DESCRIPTIONW info{description.c_str()};
    rc = ChangeServiceConfig2(service, SERVICE_CONFIG_DESCRIPTION, &info);
  }
  if (rc == NO_ERROR && restart) {
    SC_ACTION action{SC_ACTION_RESTART, restartMs};
    SERVICE_FAILURE_ACTIONSW info{reset, nullptr, nullptr, 1, &action};
    rc = ChangeServiceConfig2(service, SERVICE_CONFIG_FAILURE_ACTIONS, &info);
  }
  if (rc == NO_ERROR && nonCrash) {
    SERVICE_FAILURE_ACTIONS_FLAG info{1};
    rc = ChangeServiceConfig2(service, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &info);
  }
  if (service) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return rc == NO_ERROR ? 0 : Fail("install", rc);
}

int Delete(int inArgc, char** inArgv) {
  if (inArgc != 3) return Usage(), 2;
  Opened opened;
  DWORD rc = opened.Open(inArgv[2], DELETE);
  if (rc == NO_ERROR) rc = DeleteService(opened.mService);
  return rc == NO_ERROR ? 0 : Fail("delete", rc);
}

int Start(int inArgc, char** inArgv) {
  if (inArgc < 3) return Usage(), 2;
  std::vector<std::u16string> arguments;
  for (int i = 3; i < inArgc; ++i) arguments.push_back(ToUtf16(inArgv[i]));
  Opened opened;
  DWORD rc = opened.Open(inArgv[2], SERVICE_START);
  if (rc == NO_ERROR) rc = StartService(opened.mService, arguments);
  return rc == NO_ERROR ? 0 : Fail("start", rc);
}

int Stop(int inArgc, char** inArgv) {
  DWORD waitMs = 30000;
  if (inArgc == 5 && !std::strcmp(inArgv[3], "--wait-ms") && ParseNumber(inArgv[4], waitMs)) {
  } else if (inArgc != 3) {
    return Usage(), 2;
  }
  Opened opened;
  DWORD rc = opened.Open(inArgv[2], SERVICE_STOP | SERVICE_QUERY_STATUS);
  SERVICE_STATUS status{};
  if (rc == NO_ERROR) rc = ControlService(opened.mService, SERVICE_CONTROL_STOP, &status);
  if (rc != NO_ERROR) return Fail("stop", rc);
  // The control returns when the handler has; the stop itself may take longer.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  while (status.dwCurrentState != SERVICE_STOPPED) {
    if (std::chrono::steady_clock::now() >= deadline) return Fail("stop", ERROR_SERVICE_REQUEST_TIMEOUT);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if ((rc = QueryServiceStatus(opened.mService, &status))) return Fail("stop", rc);
  }
  return 0;
}

int Query(int inArgc, char** inArgv) {
  if (inArgc != 3) return Usage(), 2;
  Opened opened;
  ServiceConfig config;
  std::u16string description;
  FailureActions actions;
  BOOL flag = 0;
  SERVICE_STATUS status{};
  DWORD pid = 0;
  DWORD rc = opened.Open(inArgv[2], SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS);
  if (!rc) rc = QueryServiceConfig(opened.mService, config);
  if (!rc) rc = QueryServiceDescription(opened.mService, description);
  if (!rc) rc = QueryServiceFailureActions(opened.mService, actions);
  if (!rc) rc = QueryServiceFailureActionsFlag(opened.mService, flag);
  if (!rc) rc = QueryServiceStatusEx(opened.mService, &status, &pid);
  if (rc) return Fail("query", rc);
  std::string dependencies;
  for (const auto& dependency : config.mDependencies) {
    dependencies += (dependencies.empty() ? "" : " ") + ToUtf8(dependency);
  }
  std::printf("SERVICE_NAME: %s\n", inArgv[2]);
  std::printf("DISPLAY_NAME: %s\n", ToUtf8(config.mDisplayName).c_str());
  std::printf("TYPE: %x\n", config.mServiceType);
  std::printf("START_TYPE: %u %s\n", config.mStartType, StartName(config.mStartType));
  std::printf("ERROR_CONTROL: %u\n", config.mErrorControl);
  std::printf("BINARY_PATH_NAME: %s\n", ToUtf8(config.mBinaryPathName).c_str());
  std::printf("DEPENDENCIES: %s\n", dependencies.c_str());
  std::printf("SERVICE_START_NAME: %s\n", ToUtf8(config.mServiceStartName).c_str());
  std::printf("DESCRIPTION: %s\n", ToUtf8(description).c_str());
  if (actions.mResetPeriod == INFINITE) {
    std::printf("RESET_PERIOD: INFINITE\n");
  } else {
    std::printf("RESET_PERIOD: %u seconds\n", actions.mResetPeriod);
  }
  for (const SC_ACTION& action : actions.mActions) {
    std::printf("FAILURE_ACTION: %s %u ms\n", ActionName(action.Type), action.Delay);
  }
  std::printf("FAILURE_ACTIONS_ON_NON_CRASH_FAILURES: %d\n", flag ? 1 : 0);
  std::printf("STATE: %u %s\n", status.dwCurrentState, StateName(status.dwCurrentState));
  std::printf("CONTROLS_ACCEPTED: 0x%x\n", status.dwControlsAccepted);
  std::printf("WIN32_EXIT_CODE: %u\n", status.dwWin32ExitCode);
  std::printf("SERVICE_EXIT_CODE: %u\n", status.dwServiceSpecificExitCode);
  std::printf("CHECKPOINT: %u\n", status.dwCheckPoint);
  std::printf("WAIT_HINT: %u\n", status.dwWaitHint);
  std::printf("PID: %u\n", pid);
  return 0;
}

int Control(int inArgc, char** inArgv) {
  if (inArgc < 4) return Usage(), 2;
  static const std::pair<const char*, DWORD> kControls[] = {
      {"stop", SERVICE_CONTROL_STOP},          {"pause", SERVICE_CONTROL_PAUSE},
      {"continue", SERVICE_CONTROL_CONTINUE},  {"interrogate", SERVICE_CONTROL_INTERROGATE},
      {"shutdown", SERVICE_CONTROL_SHUTDOWN},  {"sessionchange", SERVICE_CONTROL_SESSIONCHANGE},
      {"deviceevent", SERVICE_CONTROL_DEVICEEVENT}};
  DWORD control = 0;
  for (const auto& [word, code] : kControls) {
    if (!std::strcmp(inArgv[3], word)) control = code;
  }
  if (!control && !ParseNumber(inArgv[3], control)) return Usage(), 2;
  DWORD eventType = 0, session = 0;
  bool hasSession = false;
  platform::com::GUID deviceClass{};
  std::u16string devicePath;
  for (int i = 4; i < inArgc; ++i) {
    const std::string option = inArgv[i];
    if (i + 1 >= inArgc) return Usage(), 2;
    const char* value = inArgv[++i];
    if (option == "--event-type" && ParseNumber(value, eventType)) {
    } else if (option == "--session" && ParseNumber(value, session)) {
      hasSession = true;
    } else if (option == "--class" && platform::com::ParseGuid(std::string_view(value), deviceClass, true)) {
    } else if (option == "--device-path") {
      devicePath = ToUtf16(value);
    } else {
      return Usage(), 2;
    }
  }
  // The event data as the system would send it with this control.
  std::vector<uint8_t> data;
  if (control == SERVICE_CONTROL_SESSIONCHANGE && hasSession) {
    WTSSESSION_NOTIFICATION notification{sizeof(WTSSESSION_NOTIFICATION), session};
    data.resize(sizeof notification);
    std::memcpy(data.data(), &notification, sizeof notification);
  } else if (control == SERVICE_CONTROL_DEVICEEVENT) {
    data = MakeDeviceInterfaceBroadcast(deviceClass, devicePath);
  }
  Opened opened;
  DWORD rc = opened.Open(inArgv[2], SERVICE_ALL_ACCESS);
  SERVICE_STATUS status{};
  if (rc == NO_ERROR) rc = ControlServiceEx(opened.mService, control, eventType, data.data(), data.size(), &status);
  if (rc != NO_ERROR) return Fail("control", rc);
  std::printf("STATE: %u %s\n", status.dwCurrentState, StateName(status.dwCurrentState));
  return 0;
}

}  // namespace

int main(int inArgc, char** inArgv) {
  if (inArgc < 2) {
    Usage();
    return 2;
  }
  const std::string command = inArgv[1];
  if (command == "run") return Run(inArgc, inArgv);
  if (command == "hardware") return Hardware(inArgc, inArgv);
  if (command == "install") return Install(inArgc, inArgv);
  if (command == "delete") return Delete(inArgc, inArgv);
  if (command == "start") return Start(inArgc, inArgv);
  if (command == "stop") return Stop(inArgc, inArgv);
  if (command == "query") return Query(inArgc, inArgv);
  if (command == "control") return Control(inArgc, inArgv);
  Usage();
  return 2;
}
