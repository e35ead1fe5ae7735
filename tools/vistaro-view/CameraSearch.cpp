#include "tools/vistaro-view/CameraSearch.h"

#include "platform/devices/DeviceRecords.h"
#include "platform/machine/MachineRoot.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace lumora::view {

namespace {

constexpr const char* kRootNaming =
    "$VEK_MACHINE_ROOT, else $XDG_STATE_HOME/lumora-vistaro, else ~/.local/state/lumora-vistaro";

// Entries of a folder that are not hidden; -1 with errno when it cannot be read.
int CountEntries(const std::string& inFolder) {
  DIR* folder = opendir(inFolder.c_str());
  if (folder == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = readdir(folder)) count += entry->d_name[0] != '.';
  closedir(folder);
  return count;
}

}  // namespace

std::string ExplainNoCamera() {
  const std::string root = platform::machine::RootPath();
  struct stat st {};
  if (stat(root.c_str(), &st) != 0) {
    if (errno == ENOENT) {
      return "no camera: the machine root " + root + " does not exist, so nothing was ever installed or run there "
             "(scripts/run makes it; the root is " + kRootNaming + ")";
    }
    return "no camera: the machine root " + root + " cannot be read (" + std::strerror(errno) + ")";
  }
  if (!S_ISDIR(st.st_mode)) return "no camera: the machine root " + root + " is not a folder";

  const std::string devices = platform::devices::DevicesFolder();
  const int entries = CountEntries(devices);
  if (entries < 0 && errno != ENOENT) {
    return "no camera: the device records in " + devices + " cannot be read (" + std::strerror(errno) + ")";
  }
  if (entries <= 0) {
    return "no camera: no device is recorded under " + root +
           ", so no driver host (LumoraVistaro) is running on this machine root (scripts/run starts one)";
  }
  const size_t records = platform::devices::ListDeviceRecords().size();
  return "no camera: " + devices + " holds " + std::to_string(entries) + " entries (" + std::to_string(records) +
         " readable device records), but none is a video input served by a driver host (LumoraVistaro)";
}

}  // namespace lumora::view
