// Which installed packages are checked, and in which order.
#include "unit_install_manager/updater/SoftwareUpdater.h"
#include "unit_install_manager/updater/UpdaterConstants.h"

#include <algorithm>

namespace vek {

bool IsPackageChecked(const std::string& inName) {
  const auto* end = updater::kUncheckedPackages + updater::kUncheckedPackageCount;
  return std::find(updater::kUncheckedPackages, end, inName) == end;
}

std::vector<std::string> OrderPackages(const std::vector<std::string>& inKeys) {
  std::vector<std::string> sorted = inKeys;
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::string> ordered;
  bool withVR = false;
  bool withMain = false;
  for (const std::string& key : sorted) {
    if (key == updater::kCameraVRPackage) {
      withVR = true;
    } else if (key == updater::kCameraMainPackage) {
      withMain = true;
    } else if (IsPackageChecked(key)) {
      ordered.push_back(key);
    }
  }
  // The camera product's own message is the one most users should see, so it is asked for last.
  if (withVR) ordered.push_back(updater::kCameraVRPackage);
  if (withMain) ordered.push_back(updater::kCameraMainPackage);
  return ordered;
}

}  // namespace vek
