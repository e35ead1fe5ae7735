#include "unit_webcam_service/service/ServiceInstall.h"

#include "platform/dshow/DeviceEnumeration.h"
#include "platform/dshow/FilterGraphImpl.h"
#include "platform/dshow/filters/MediaFilters.h"
#include "platform/registry/WideText.h"
#include "platform/scm/ServiceControl.h"
#include "platform/wm/AvLogLines.h"
#include "unit_webcam_service/service/VistaroProcessImpl.h"
#include "unit_webcam_service/service/VistaroService.h"
#include "unit_webcam_service/sources/FrameSequence.h"
#include "unit_webcam_service/sources/FrameSequenceSource.h"
#include "unit_webcam_service/sources/PhotoSource.h"
#include "unit_webcam_service/sources/IntelRealSenseSource.h"
#include "unit_webcam_service/sources/SaveSource.h"
#include "unit_webcam_service/sources/GeneratedSource.h"
#include "unit_webcam_service/sources/SharedMemorySource.h"
#include "unit_webcam_service/sources/SourceErrorCodes.h"
#include "unit_webcam_service/sources/WindowSource.h"
#include "unit_webcam_service/win/DirectShowSource.h"
#include "unit_webcam_service/win/MediaFoundationSource.h"
#include "unit_webcam_service/win/WindowsMediaSource.h"
#include "vek/CommandLineParser.h"
#include "vek/Registry.h"

#include <chrono>
#include <climits>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace lumora {

using namespace platform::scm;

namespace {

// The machine hive's scope of the registry functions.

// The executable's own full path; empty when it cannot be read.
std::u16string OwnProgramPath() {
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  return platform::registry::ToUtf16(std::string_view(path, static_cast<size_t>(length)));
}

}  // namespace

std::u16string VistaroServiceDescription() {
  const std::string folder =
      vek::RegistryGetString(vek::kRegistryLocalMachine, vek::MBString("Software\\Vek\\InstallCommon"));
  return u"@" + platform::registry::ToUtf16(folder) + u"\\VekMUI.dll,-161";
}

vek::Status InstallService(const std::u16string& inName, const std::u16string& inDisplayName,
                           const std::u16string& inDescription) {
  vek::Status status;
  const std::u16string path = OwnProgramPath();
  if (!status.CheckSuccess(!path.empty(), ecServiceProgramPath)) return status;
  const std::u16string quoted = u"\"" + path + u"\"";
  SC_HANDLE manager = nullptr;
  if (!status.CheckError(static_cast<int>(OpenSCManager(SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE, &manager)),
                         ecServiceManagerOpen))
    return status;
  SC_HANDLE service = nullptr;
  const DWORD created = CreateService(manager, inName, inDisplayName,
                                      SERVICE_QUERY_STATUS | SERVICE_START | SERVICE_CHANGE_CONFIG,
                                      SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, quoted, u"",
                                      nullptr, {}, u"", u"", &service);
  // An existing service is left as it is.
  if (created != ERROR_SERVICE_EXISTS && status.CheckError(static_cast<int>(created), ecServiceCreate) && service) {
    const SC_ACTION restart{SC_ACTION_RESTART, 500};
    SERVICE_FAILURE_ACTIONSW actions{};
    actions.dwResetPeriod = INFINITE;
    actions.cActions = 1;
    actions.lpsaActions = &restart;
    status.CheckError(static_cast<int>(ChangeServiceConfig2(service, SERVICE_CONFIG_FAILURE_ACTIONS, &actions)),
                      ecServiceConfigure);
    SERVICE_FAILURE_ACTIONS_FLAG flag{};
    flag.fFailureActionsOnNonCrashFailures = 1;
    status.CheckError(static_cast<int>(ChangeServiceConfig2(service, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &flag)),
                      ecServiceConfigure);
    SERVICE_DESCRIPTIONW description{inDescription.c_str()};
    status.CheckError(static_cast<int>(ChangeServiceConfig2(service, SERVICE_CONFIG_DESCRIPTION, &description)),
                      ecServiceConfigure);
  }
  if (service) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return status;
}

vek::Status RemoveService(const std::u16string& inName) {
  vek::Status status;
  SC_HANDLE manager = nullptr;
  if (!status.CheckError(static_cast<int>(OpenSCManager(SC_MANAGER_CONNECT, &manager)), ecServiceManagerOpen))
    return status;
  SC_HANDLE service = nullptr;
  const DWORD opened = OpenService(manager, inName, DELETE | SERVICE_STOP | SERVICE_QUERY_STATUS, &service);
  if (opened == ERROR_SERVICE_DOES_NOT_EXIST || !status.CheckError(static_cast<int>(opened), ecServiceOpen) || !service) {
    CloseServiceHandle(manager);
    return status;  // nothing to remove, or the failure to open it
  }
  // Bounded, so a service that never finishes stopping cannot hold the removal for ever.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRemoveWaitMs);
  const auto WaitWhile = [&](auto inPending) {
    while (inPending() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  };
  SERVICE_STATUS state{};
  DWORD pid = 0;
  const auto Query = [&] { return QueryServiceStatusEx(service, &state, &pid) == NO_ERROR; };
  // A start or stop under way cannot take the stop yet: asked again until it can.
  DWORD stop = NO_ERROR;
  WaitWhile([&] { return (stop = ControlService(service, SERVICE_CONTROL_STOP, &state)) == ERROR_SERVICE_CANNOT_ACCEPT_CTRL; });
  if (stop == NO_ERROR) {
    WaitWhile([&] { return Query() && state.dwCurrentState == SERVICE_STOP_PENDING; });
  } else if (stop != ERROR_SERVICE_NOT_ACTIVE) {
    status.CheckError(static_cast<int>(stop), ecServiceStop);
  }
  // Deleted also when the stop was refused: the record then goes when its process ends.
  status.CheckError(static_cast<int>(DeleteService(service)), ecServiceDelete);
  if (status.IsOK()) {
    // The record goes once the process has ended and the last handle is closed.
    WaitWhile([&] { return Query() && (state.dwCurrentState != SERVICE_STOPPED || pid != 0); });
    status.CheckSuccess(Query() && state.dwCurrentState == SERVICE_STOPPED && pid == 0, ecServiceStillRunning);
  }
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return status;
}

std::string ServiceCommandFailureText(const vek::Status& inStatus) {
  static const struct {
    uint32_t code;
    const char* text;
  } kTexts[] = {
      {ecServiceProgramPath, "the program's own path cannot be read"},
      {ecServiceManagerOpen, "the service control manager cannot be opened"},
      {ecServiceCreate, "the service cannot be created"},
      {ecServiceConfigure, "the service's failure actions or description cannot be set"},
      {ecServiceOpen, "the service cannot be opened"},
      {ecServiceStop, "the service refused to stop"},
      {ecServiceStillRunning, "the service's process did not end in time"},
      {ecServiceDelete, "the service cannot be deleted"},
  };
  std::string text = "failed";
  for (const auto& entry : kTexts) {
    if (entry.code == inStatus.GetCode()) text = entry.text;
  }
  if (inStatus.GetForeignCode() != 0) text += " (error " + std::to_string(inStatus.GetForeignCode()) + ")";
  return text;
}

void RegisterServiceSources() {
  // Cameras and movie files play through filter graphs of the platform's media filters; network
  // addresses and stream files through the media session.
  platform::dshow::RegisterFilterGraph();
  platform::dshow::RegisterSystemDeviceEnum();
  platform::dshow::RegisterMediaFilters();
  platform::dshow::SetMovieFrameLimit(kMovieMaxWidth, kMovieMaxHeight);
  RegisterDirectShowSource();
  RegisterWindowsMediaSource();
  RegisterMediaFoundationSource();
  RegisterGeneratedSource();
  RegisterSharedMemorySource();
  RegisterWindowSource();
  RegisterFrameSequenceSource();
  RegisterPhotoSource();
  RegisterSaveSource();
  RegisterIntelRealSenseSource();
  // A camera file is a depth camera when it is a frame sequence with a depth stream; a file the
  // console user may not read is not opened to find out.
  // The probe parses a sequence file with the rights its caller holds: the process asks it with
  // the rights of the user whose settings name the file (IsDepthSourceFor).
  RegisterFrameSequenceProbe();
}

bool RunService(const char16_t* inName) {
  // The processing thread opens its camera and background through the source factory.
  RegisterServiceSources();
  VistaroService service(inName);
  return service.Run();
}

int VistaroServiceMain(int inArgc, char** inArgv) {
  static const char* const kFlags[] = {"-install", "-remove", nullptr};
  vek::CommandLineParser parser(vek::CommandLineParser::FromArguments(inArgc, inArgv), kFlags);
  vek::Status status;
  const char* step = nullptr;
  if (parser.HasOption(vek::MBString("-install"))) {
    step = "-install";
    status = InstallService(kVistaroServiceName, kVistaroServiceDisplayName, VistaroServiceDescription());
  } else if (parser.HasOption(vek::MBString("-remove"))) {
    step = "-remove";
    status = RemoveService(kVistaroServiceName);
  } else {
    platform::wm::TimeFFmpegLogLines();
    RunService(kVistaroServiceName);
  }
  if (status.IsOK()) return 0;
  std::fprintf(stderr, "LumoraVistaroService %s: %s\n", step, ServiceCommandFailureText(status).c_str());
  return 1;
}

}  // namespace lumora
