#include "unit_webcam_service/service/ServiceInstall.h"

#include "platform/registry/WideText.h"
#include "platform/scm/ServiceControl.h"
#include "unit_webcam_service/service/VistaroService.h"
#include "unit_webcam_service/sources/GeneratedSource.h"
#include "unit_webcam_service/sources/SharedMemorySource.h"
#include "unit_webcam_service/sources/WindowSource.h"
#include "vek/CommandLineParser.h"
#include "vek/Registry.h"

#include <chrono>
#include <climits>
#include <thread>
#include <unistd.h>

namespace lumora {

using namespace platform::scm;

namespace {

// The machine hive's scope of the registry functions.
constexpr int kMachineScope = 1;

// The executable's own full path; empty when it cannot be read.
std::u16string OwnProgramPath() {
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  return platform::registry::ToUtf16(std::string_view(path, static_cast<size_t>(length)));
}

// One command line from the arguments, each quoted, so the parser splits it back the same way.
vek::MBString JoinArguments(int inArgc, char** inArgv) {
  std::string line;
  for (int i = 0; i < inArgc; ++i) {
    if (i) line += ' ';
    line += '"';
    for (const char* c = inArgv[i]; *c; ++c) {
      if (*c != '"') line += *c;
    }
    line += '"';
  }
  return vek::MBString(line);
}

}  // namespace

std::u16string VistaroServiceDescription() {
  const std::string folder = vek::RegistryGetString(kMachineScope, vek::MBString("Software\\Vek\\InstallCommon"));
  return u"@" + platform::registry::ToUtf16(folder) + u"\\VekMUI.dll,-161";
}

void InstallService(const std::u16string& inName, const std::u16string& inDisplayName,
                    const std::u16string& inDescription) {
  const std::u16string path = OwnProgramPath();
  if (path.empty()) return;
  const std::u16string quoted = u"\"" + path + u"\"";
  SC_HANDLE manager = nullptr;
  if (OpenSCManager(SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE, &manager) != NO_ERROR) return;
  SC_HANDLE service = nullptr;
  if (CreateService(manager, inName, inDisplayName, SERVICE_QUERY_STATUS | SERVICE_START | SERVICE_CHANGE_CONFIG,
                    SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, quoted, u"", nullptr, {}, u"",
                    u"", &service) == NO_ERROR &&
      service) {
    const SC_ACTION restart{SC_ACTION_RESTART, 500};
    SERVICE_FAILURE_ACTIONSW actions{};
    actions.dwResetPeriod = INFINITE;
    actions.cActions = 1;
    actions.lpsaActions = &restart;
    ChangeServiceConfig2(service, SERVICE_CONFIG_FAILURE_ACTIONS, &actions);
    SERVICE_FAILURE_ACTIONS_FLAG flag{};
    flag.fFailureActionsOnNonCrashFailures = 1;
    ChangeServiceConfig2(service, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &flag);
    SERVICE_DESCRIPTIONW description{inDescription.c_str()};
    ChangeServiceConfig2(service, SERVICE_CONFIG_DESCRIPTION, &description);
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
}

void RemoveService(const std::u16string& inName) {
  SC_HANDLE manager = nullptr;
  if (OpenSCManager(SC_MANAGER_CONNECT, &manager) != NO_ERROR) return;
  SC_HANDLE service = nullptr;
  if (OpenService(manager, inName, DELETE | SERVICE_STOP | SERVICE_QUERY_STATUS, &service) != NO_ERROR || !service) {
    CloseServiceHandle(manager);
    return;
  }
  SERVICE_STATUS status{};
  if (ControlService(service, SERVICE_CONTROL_STOP, &status) == NO_ERROR) {
    // Bounded, so a service that never finishes stopping cannot hold the removal for ever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRemoveWaitMs);
    do {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (QueryServiceStatus(service, &status) == NO_ERROR && status.dwCurrentState == SERVICE_STOP_PENDING &&
             std::chrono::steady_clock::now() < deadline);
  }
  DeleteService(service);
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
}

void RegisterServiceSources() {
  RegisterGeneratedSource();
  RegisterSharedMemorySource();
  RegisterWindowSource();
}

bool RunService(const char16_t* inName) {
  // The processing thread opens its camera and background through the source factory.
  RegisterServiceSources();
  VistaroService service(inName);
  return service.Run();
}

int VistaroServiceMain(int inArgc, char** inArgv) {
  static const char* const kFlags[] = {"-install", "-remove", nullptr};
  vek::CommandLineParser parser(JoinArguments(inArgc, inArgv), kFlags);
  if (parser.HasOption(vek::MBString("-install"))) {
    InstallService(kVistaroServiceName, kVistaroServiceDisplayName, VistaroServiceDescription());
  } else if (parser.HasOption(vek::MBString("-remove"))) {
    RemoveService(kVistaroServiceName);
  } else {
    RunService(kVistaroServiceName);
  }
  return 0;
}

}  // namespace lumora
