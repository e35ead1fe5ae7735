#include "tests/support/RunningSystem.h"
#include "tests/support/LogTimes.h"

#include "platform/ks/KsCamera.h"
#include "platform/ks/KsCameraList.h"
#include "platform/scm/ServiceControl.h"
#include "tests/support/SpawnedProgram.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vek::testing {

using namespace platform::scm;

std::vector<std::string> AbnormalServiceEnds(const std::string& inSupervisorLog) {
  std::vector<std::string> lines;
  std::istringstream log(inSupervisorLog);
  std::string line;
  while (std::getline(log, line)) {
    // A host's end is the tests' business (they kill it on purpose); the service's is a fault.
    const std::string_view said = WithoutLogTime(line);
    if ((said.rfind("vek-scm: LumoraVistaroService (", 0) == 0 && said.find(") ended ") != std::string::npos) ||
        said.rfind("vek-scm: killing ", 0) == 0) {
      lines.push_back(line);
    }
  }
  return lines;
}

RunningSystem::RunningSystem(const std::string& inRoot) : mRoot(inRoot) {}

RunningSystem::~RunningSystem() { Stop(); }

int RunningSystem::Setup(const std::vector<std::string>& inArguments) const {
  return RunProgram(VISTARO_SETUP_PROGRAM, inArguments, 20000, (mRoot + "/setup.txt").c_str());
}

bool RunningSystem::TakeConsole() const { return Setup({"console"}) == 0; }

int RunningSystem::RunInstaller() const {
  // The face detectors' models go beside the service as scripts/run puts them there, converted
  // from Debian's cascades (none without them: the tests that need faces skip then).
  const std::string cascades = "/usr/share/opencv4/haarcascades/";
  const std::string programs = mRoot + "/drives/c/Program Files/Vek/bin";
  std::error_code error;
  std::filesystem::create_directories(programs, error);
  if (access((cascades + "haarcascade_frontalface_alt.xml").c_str(), R_OK) == 0 &&
      RunProgram(HAAR_CONVERT_PROGRAM,
                 {cascades + "haarcascade_frontalface_alt.xml", cascades + "haarcascade_profileface.xml", programs},
                 30000) != 0) {
    return -1;
  }
  // Shortcuts of the common programs folder go into the root, as everything of its machine does.
  return RunProgram("/usr/bin/env",
                    {"XDG_DATA_DIRS=" + mRoot + "/share", VEK_INSTALLER_PROGRAM, VEK_INSTALLER_SCRIPT}, 180000,
                    (mRoot + "/installer.txt").c_str());
}

int RunningSystem::Uninstall() const {
  const std::string installed = mRoot + "/drives/c/Program Files/Vek/bin/VekInstallManager";
  std::string folder = mRoot + "/VekInstallManager.XXXXXX";
  if (!mkdtemp(folder.data())) return -1;
  const std::string copy = folder + "/VekInstallManager";
  std::error_code error;
  std::filesystem::copy_file(installed, copy, error);
  if (error) return -1;
  std::filesystem::permissions(copy, std::filesystem::perms::owner_all, error);
  // The shortcuts it removes are where the installer made them.
  const int code = RunProgram("/usr/bin/env", {"XDG_DATA_DIRS=" + mRoot + "/share", copy, "-uninstall", "-s", "-selfdelete"},
                              120000, (mRoot + "/uninstall.txt").c_str());
  const bool deleted = WaitUntil([&] { return access(folder.c_str(), F_OK) != 0; }, 30000);
  return deleted ? code : -1;
}

SC_HANDLE RunningSystem::OpenServiceHandle(const char16_t* inName) const {
  SC_HANDLE service = nullptr;
  if (!mManager || OpenService(mManager, inName, SERVICE_ALL_ACCESS, &service) != NO_ERROR) return nullptr;
  return service;
}

pid_t RunningSystem::HostPid() const {
  if (mHost > 0) return mHost;
  DWORD pid = 0;
  if (SC_HANDLE driver = OpenServiceHandle(u"LumoraVistaro")) {
    SERVICE_STATUS status{};
    if (QueryServiceStatusEx(driver, &status, &pid) != NO_ERROR) pid = 0;
    CloseServiceHandle(driver);
  }
  return pid != 0 ? static_cast<pid_t>(pid) : -1;
}

namespace {

// The camera's capture ranges, when it opens.
bool ReadCameraRanges(std::vector<platform::ks::KS_DATARANGE_VIDEO>& outRanges) {
  namespace ks = platform::ks;
  const std::vector<ks::KsCameraInfo> cameras = ks::ListVideoInputCameras();
  if (cameras.empty()) return false;
  std::unique_ptr<ks::KsCamera> camera = ks::KsCamera::Open(cameras[0].endpoint);
  ks::ULONG pin = 0;
  return camera && camera->FindCapturePin(pin) == ks::STATUS_SUCCESS &&
         camera->VideoRanges(pin, outRanges) == ks::STATUS_SUCCESS;
}

}  // namespace

bool RunningSystem::StartHost() {
  if (mManager) {
    SC_HANDLE driver = OpenServiceHandle(u"LumoraVistaro");
    const bool started = driver && StartService(driver) == NO_ERROR;
    if (driver) CloseServiceHandle(driver);
    if (!started) return false;
  } else {
    mHost = SpawnProgram(LUMORA_VISTARO_PROGRAM, {});
    if (mHost <= 0) return false;
  }
  std::vector<platform::ks::KS_DATARANGE_VIDEO> ranges;
  return WaitUntil([&] { return ReadCameraRanges(ranges); }, 15000);
}

void RunningSystem::KillHost() {
  const pid_t host = HostPid();
  if (host <= 0) return;
  kill(host, SIGKILL);
  if (host == mHost) {
    WaitExit(mHost, 15000);
    mHost = -1;
  } else {
    // The supervisor reaps its driver and marks it stopped.
    WaitUntil([&] { return kill(host, 0) != 0 || HostPid() != host; }, 15000);
  }
}

bool RunningSystem::KillService() {
  SERVICE_STATUS status{};
  DWORD pid = 0;
  if (!mService || QueryServiceStatusEx(mService, &status, &pid) != NO_ERROR || pid == 0) return false;
  kill(static_cast<pid_t>(pid), SIGKILL);
  // The supervisor restarts it after its failure delay.
  const bool restarted = WaitUntil([&] {
    DWORD now = 0;
    if (QueryServiceStatusEx(mService, &status, &now) != NO_ERROR || status.dwCurrentState != SERVICE_RUNNING ||
        now == 0 || now == pid) {
      return false;
    }
    mServicePid = now;
    return true;
  }, 15000);
  if (restarted) mServicePids.push_back(mServicePid);
  return restarted;
}

bool RunningSystem::OffersServiceFormats() {
  std::vector<platform::ks::KS_DATARANGE_VIDEO> ranges;
  return ReadCameraRanges(ranges) && ranges.size() > 1;
}

bool RunningSystem::StartSupervisor() {
  if (mSupervisor > 0) return mManager != nullptr;
  // The services and the host inherit the supervisor's standard error: all go to the log.
  std::vector<std::string> arguments = {"run", "--grace-ms", "15000"};
  if (!mV4l2Folder.empty()) arguments.insert(arguments.end(), {"--v4l2", mV4l2Folder});
  mSupervisor = SpawnProgram(VEK_SCM_PROGRAM, arguments, nullptr, LogPath().c_str());
  return mSupervisor > 0 &&
         WaitUntil([this] { return OpenSCManager(SC_MANAGER_ALL_ACCESS, &mManager) == NO_ERROR; }, 15000);
}

bool RunningSystem::Start() {
  if (!StartSupervisor() || RunInstaller() != 0) return false;
  if (mService) CloseServiceHandle(mService);
  mService = OpenServiceHandle(u"LumoraVistaroService");
  if (!mService) return false;
  SERVICE_STATUS status{};
  const bool running = WaitUntil([&] {
    return QueryServiceStatusEx(mService, &status, &mServicePid) == NO_ERROR &&
           status.dwCurrentState == SERVICE_RUNNING;
  }, 15000);
  if (!running) return false;
  if (mServicePids.empty() || mServicePids.back() != mServicePid) mServicePids.push_back(mServicePid);
  // The service answers its start at once and opens the camera afterwards; until it has sent its
  // formats an application is offered only the driver's fallback range.
  return WaitUntil(&RunningSystem::OffersServiceFormats, 15000);
}

void RunningSystem::Stop() {
  if (mService) {
    SERVICE_STATUS status{};
    DWORD pid = 0;
    if (QueryServiceStatusEx(mService, &status, &pid) == NO_ERROR && pid != 0 && pid != mServicePid) {
      mServicePids.push_back(pid);
      mServicePid = pid;
    }
    ControlService(mService, SERVICE_CONTROL_STOP, &status);
    mStopped = WaitUntil([&] {
      return QueryServiceStatus(mService, &status) == NO_ERROR && status.dwCurrentState == SERVICE_STOPPED;
    }, 15000);
    mStopStatus = status;
    CloseServiceHandle(mService);
    mService = nullptr;
  }
  if (mManager) CloseServiceHandle(mManager);
  mManager = nullptr;
  EndProcess(mSupervisor, 30000);
  EndProcess(mHost, 15000);
  mSupervisor = mHost = -1;
}

std::string RunningSystem::LogPath() const { return mRoot + "/supervisor-log.txt"; }

std::string RunningSystem::SupervisorLog() const {
  std::ifstream in(LogPath());
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> RunningSystem::ServiceFailures() const {
  std::vector<std::string> failures;
  if (!mStopped) failures.push_back("no stop within 15 s (state " + std::to_string(mStopStatus.dwCurrentState) + ")");
  if (mStopStatus.dwWin32ExitCode != NO_ERROR) {
    failures.push_back("exit code " + std::to_string(mStopStatus.dwWin32ExitCode) + " in the final status");
  }
  for (const std::string& line : AbnormalServiceEnds(SupervisorLog())) failures.push_back(line);
  return failures;
}

std::vector<std::string> RunningSystem::Leftovers(const std::string& inShmPrefix) const {
  std::vector<std::string> left;
  if (mServicePid != 0 && kill(static_cast<pid_t>(mServicePid), 0) == 0) {
    left.push_back("process " + std::to_string(mServicePid) + " (the service)");
  }
  if (DIR* dir = opendir("/dev/shm")) {
    while (dirent* entry = readdir(dir)) {
      if (std::string(entry->d_name).rfind(inShmPrefix, 0) == 0) left.push_back(std::string("/dev/shm/") + entry->d_name);
    }
    closedir(dir);
  }
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(mRoot, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    std::error_code typeError;
    if (it->is_socket(typeError)) left.push_back("socket " + it->path().string());
  }
  // The records a kernel-streaming host writes while it runs.
  for (const auto& entry : std::filesystem::directory_iterator(mRoot + "/devices", error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("ks-", 0) == 0) left.push_back("device record " + entry.path().string());
  }
  return left;
}

std::vector<std::string> RunningSystem::StopAndListFaults(const std::string& inShmPrefix) {
  Stop();
  std::vector<std::string> faults;
  if (mServicePids.size() != 1) faults.push_back(std::to_string(mServicePids.size()) + " service processes");
  const std::vector<std::string> failures = ServiceFailures();
  if (!failures.empty()) faults.push_back("service failures; the supervisor's log:\n" + SupervisorLog());
  for (const std::string& failure : failures) faults.push_back("service failure: " + failure);
  for (const std::string& left : Leftovers(inShmPrefix)) faults.push_back("left behind: " + left);
  return faults;
}

}  // namespace vek::testing
