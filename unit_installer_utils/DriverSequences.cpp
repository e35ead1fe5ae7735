#include "unit_installer_utils/DriverSequences.h"

#include "platform/registry/Registry.h"
#include "unit_installer_utils/DriverOperations.h"
#include "vek/Diagnostics.h"
#include "vek/ServiceHelpers.h"

namespace vek {

namespace reg = platform::registry;

namespace {

// Every caller gives services this long; the waits last about half of it.
constexpr int kServiceTimeoutMs = 5000;
// Device state changes are asked once more after this pause when they need a restart.
constexpr int kChangeRetries = 1;
constexpr int kChangePauseMs = 500;

std::u16string InstallCommonFolder() {
  reg::HKEY key = nullptr;
  if (reg::RegOpenKeyEx(reg::HKEY_LOCAL_MACHINE, u"Software\\Vek", 0, reg::KEY_READ, &key) != reg::ERROR_SUCCESS) return {};
  std::u16string folder;
  uint32_t type = 0, size = 0;
  if (reg::RegQueryValueEx(key, u"InstallCommon", &type, nullptr, &size) == reg::ERROR_SUCCESS && type == reg::REG_SZ &&
      size >= 2) {
    std::u16string text(size / 2, u'\0');
    if (reg::RegQueryValueEx(key, u"InstallCommon", &type, text.data(), &size) == reg::ERROR_SUCCESS) {
      folder = text.substr(0, text.find(u'\0'));
    }
  }
  reg::RegCloseKey(key);
  return folder;
}

// 1 when every matching device ended in the wanted state and none asked for a restart.
int AllChanged(const DeviceChangeCounts& inCounts, int inDevices) {
  return inCounts.changed + inCounts.alreadyInState == inDevices && inCounts.restartNeeded == 0 ? 1 : 0;
}

}  // namespace

void StopFrameServer() { StopServiceAndWait(u"FrameServer", kServiceTimeoutMs); }

std::u16string InstallerUtils64CommandLine(const std::vector<std::u16string>& inArguments) {
  const std::u16string folder = InstallCommonFolder();
  if (folder.empty()) return {};
  // Arguments are not escaped: none of the sequences' arguments holds a quote.
  std::u16string line = u"\"" + folder + u"\\VekInstallerUtils64\" ";
  for (const auto& argument : inArguments) line += u"\"" + argument + u"\" ";
  return line;
}

int RunInstallerUtils64(const std::vector<std::u16string>& inArguments) {
  const std::u16string line = InstallerUtils64CommandLine(inArguments);
  if (line.empty()) return -1;
  int code = -1;
  RunProcessAndWait(line, code);
  return code;
}

int InstallOrUpdateDriverSequence(const std::u16string& inInfPath, const std::u16string& inHardwareId,
                                  const std::u16string& inServiceName, const std::u16string& inCatalogName) {
  if (IsWow64()) return RunInstallerUtils64({u"InstallOrUpdateDriver", inInfPath, inHardwareId, inServiceName, inCatalogName});
  StopServiceAndWait(inServiceName, kServiceTimeoutMs);
  StopFrameServer();
  const int devices = FindDevicesByHardwareId(inHardwareId);
  int result = kDriverDone;
  if (devices == 0) {
    result = CreateRootDeviceAndInstall(inInfPath, inHardwareId);
  } else {
    const DeviceChangeCounts disabled = SetDevicesEnabled(inHardwareId, false, kChangeRetries, kChangePauseMs);
    DebugPrint("disabledOk %d\n", AllChanged(disabled, devices));
    result = UpdateDriver(inInfPath, inHardwareId, false);
    DebugPrint("UpdateDriver %d\n", result);
    if (devices > 1) {
      RemoveDevicesByHardwareId(inHardwareId, 1);
      DebugPrint("Remove surplus devices, was %d, now %d\n", devices, FindDevicesByHardwareId(inHardwareId));
    }
    StopFrameServer();
    // Counted against the devices there were before the surplus went: after a removal this is
    // never all of them, and the update reports a restart.
    const DeviceChangeCounts enabled = SetDevicesEnabled(inHardwareId, true, kChangeRetries, kChangePauseMs);
    const int enabledOk = AllChanged(enabled, devices);
    DebugPrint("enabledOk %d\n", enabledOk);
    if (result == kDriverDone) {
      if (enabledOk) {
        RemoveStaleDriverPackages(inCatalogName, false);
      } else {
        result = kDriverRestart;
      }
    }
  }
  StartServiceAndWait(inServiceName, kServiceTimeoutMs);
  return result;
}

int UninstallDriverSequence(const std::u16string& inHardwareId, const std::u16string& inServiceName,
                            const std::u16string& inCatalogName) {
  if (IsWow64()) return RunInstallerUtils64({u"UninstallDriver", inHardwareId, inServiceName, inCatalogName});
  StopServiceAndWait(inServiceName, kServiceTimeoutMs);
  StopFrameServer();
  const int devices = FindDevicesByHardwareId(inHardwareId);
  if (devices > 0) {
    const DeviceChangeCounts disabled = SetDevicesEnabled(inHardwareId, false, kChangeRetries, kChangePauseMs);
    DebugPrint("disabledOk %d\n", AllChanged(disabled, devices));
    RemoveDevicesByHardwareId(inHardwareId, 0);
    FindDevicesByHardwareId(inHardwareId);
  }
  DebugPrint("UninstallDriver result %d\n", 0);
  RemoveStaleDriverPackages(inCatalogName, true);
  return 0;
}

}  // namespace vek
