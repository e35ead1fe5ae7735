#include "tests/support/RunningSystem.h"

#include "platform/ks/KsCameraList.h"
#include "platform/scm/ServiceControl.h"
#include "tests/support/SpawnedProgram.h"

#include <dirent.h>
#include <signal.h>

#include <filesystem>

namespace vek::testing {

using namespace platform::scm;

RunningSystem::RunningSystem(const std::string& inRoot) : mRoot(inRoot) {}

RunningSystem::~RunningSystem() { Stop(); }

int RunningSystem::Setup(const std::vector<std::string>& inArguments) const {
  return RunProgram(VISTARO_SETUP_PROGRAM, inArguments, 20000, (mRoot + "/setup.txt").c_str());
}

bool RunningSystem::Install() const {
  // The handler files where an installation puts them.
  const std::string prefix = mRoot + "/inst";
  const std::string fileTypes = prefix + "/share/LumoraVistaro/FileTypes";
  std::error_code error;
  std::filesystem::create_directories(fileTypes, error);
  for (const auto& entry : std::filesystem::directory_iterator(VISTARO_HANDLERS_DIR, error)) {
    std::filesystem::copy_file(entry.path(), fileTypes + "/" + entry.path().filename().string(),
                               std::filesystem::copy_options::overwrite_existing, error);
  }
  return !error && Setup({"install", prefix}) == 0 && Setup({"console"}) == 0;
}

bool RunningSystem::Start() {
  mHost = SpawnProgram(LUMORA_VISTARO_PROGRAM, {});
  if (mHost <= 0 || !WaitUntil([] { return !platform::ks::ListVideoInputCameras().empty(); }, 15000)) return false;
  mSupervisor = SpawnProgram(VEK_SCM_PROGRAM, {"run", "--grace-ms", "15000"});
  if (mSupervisor <= 0 ||
      !WaitUntil([this] { return OpenSCManager(SC_MANAGER_ALL_ACCESS, &mManager) == NO_ERROR; }, 15000)) {
    return false;
  }
  if (RunProgram(LUMORA_VISTARO_SERVICE, {"-install"}, 30000) != 0 ||
      OpenService(mManager, u"LumoraVistaroService", SERVICE_ALL_ACCESS, &mService) != NO_ERROR ||
      StartService(mService) != NO_ERROR) {
    return false;
  }
  SERVICE_STATUS status{};
  return WaitUntil([&] {
    return QueryServiceStatusEx(mService, &status, &mServicePid) == NO_ERROR &&
           status.dwCurrentState == SERVICE_RUNNING;
  }, 15000);
}

void RunningSystem::Stop() {
  if (mService) {
    SERVICE_STATUS status{};
    ControlService(mService, SERVICE_CONTROL_STOP, &status);
    WaitUntil([&] {
      return QueryServiceStatus(mService, &status) != NO_ERROR || status.dwCurrentState == SERVICE_STOPPED;
    }, 15000);
    CloseServiceHandle(mService);
    mService = nullptr;
  }
  if (mManager) CloseServiceHandle(mManager);
  mManager = nullptr;
  EndProcess(mSupervisor, 30000);
  EndProcess(mHost, 15000);
  mSupervisor = mHost = -1;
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
  return left;
}

}  // namespace vek::testing
