#include "unit_installer_utils/DriverOperations.h"

#include "platform/fs/FindFiles.h"
#include "platform/fs/PathMapping.h"
#include "platform/fs/SpecialFolders.h"
#include "platform/registry/WideText.h"
#include "platform/setupapi/SetupApi.h"
#include "vek/Diagnostics.h"
#include "vek/ServiceHelpers.h"

#include <cstdio>
#include <functional>

namespace vek {

namespace setup = platform::setupapi;
using platform::registry::ToUtf8;
using setup::DWORD;

namespace {

// The buffers the operations read into, as the installer always sized them.
constexpr DWORD kPropertyBufferBytes = 8192;
constexpr int kMaxPropertyCalls = 10;
constexpr DWORD kClassNameUnits = 32;
constexpr DWORD kInfFieldUnits = 4096;
constexpr size_t kWindowsFolderUnits = 260;

// Visits every registered node carrying the id, each once; false when the list cannot be had.
bool ForEachMatchingDevice(const std::u16string& inHardwareId,
                           const std::function<void(setup::HDEVINFO, setup::SP_DEVINFO_DATA&)>& inVisit) {
  const setup::HDEVINFO set =
      setup::SetupDiGetClassDevsEx(nullptr, nullptr, nullptr, setup::DIGCF_ALLCLASSES, nullptr, nullptr, nullptr);
  if (set == setup::kInvalidDeviceInfoSet) return false;
  for (DWORD index = 0;; ++index) {
    setup::SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    if (!setup::SetupDiEnumDeviceInfo(set, index, &device)) break;
    std::vector<std::u16string> ids;
    if (!GetDeviceMultiSzProperty(set, device, setup::SPDRP_HARDWAREID, ids) || ids.empty()) continue;
    for (const auto& id : ids) {
      if (id == inHardwareId) {
        inVisit(set, device);
        break;
      }
    }
  }
  setup::SetupDiDestroyDeviceInfoList(set);
  return true;
}

DWORD ReadStatus(const setup::SP_DEVINFO_DATA& inDevice) {
  DWORD status = 0, problem = 0;
  return setup::CM_Get_DevNode_Status(&status, &problem, inDevice.DevInst, 0) == setup::CR_SUCCESS ? status : 0;
}

int Running(DWORD inStatus) { return (inStatus & setup::DN_STARTED) ? 1 : 0; }

void TraceStatus(DWORD inStatus) {
  DebugPrint("DevNode_Status %d = %s\n", static_cast<int>(inStatus), DevNodeStatusText(inStatus).c_str());
}

bool RequestChange(setup::HDEVINFO inSet, setup::SP_DEVINFO_DATA& ioDevice, bool inEnable) {
  setup::SP_PROPCHANGE_PARAMS params{};
  params.ClassInstallHeader.cbSize = sizeof(setup::SP_CLASSINSTALL_HEADER);
  params.ClassInstallHeader.InstallFunction = setup::DIF_PROPERTYCHANGE;
  params.StateChange = inEnable ? setup::DICS_ENABLE : setup::DICS_DISABLE;
  params.Scope = setup::DICS_FLAG_CONFIGSPECIFIC;
  params.HwProfile = 0;
  return setup::SetupDiSetClassInstallParams(inSet, &ioDevice, &params.ClassInstallHeader, sizeof params) &&
         setup::SetupDiCallClassInstaller(setup::DIF_PROPERTYCHANGE, inSet, &ioDevice);
}

bool NeedsRestart(setup::HDEVINFO inSet, const setup::SP_DEVINFO_DATA& inDevice) {
  setup::SP_DEVINSTALL_PARAMS_W params{};
  params.cbSize = sizeof params;
  return setup::SetupDiGetDeviceInstallParams(inSet, &inDevice, &params) &&
         (params.Flags & (setup::DI_NEEDREBOOT | setup::DI_NEEDRESTART)) != 0;
}

bool InfOpens(const std::u16string& inInfPath) {
  if (inInfPath.empty()) return false;
  FILE* file = std::fopen(platform::fs::ToNativePath(ToUtf8(inInfPath)).c_str(), "rb");
  if (!file) return false;
  std::fclose(file);
  return true;
}

}  // namespace

bool GetDeviceMultiSzProperty(setup::HDEVINFO inSet, setup::SP_DEVINFO_DATA& ioDevice, DWORD inProperty,
                              std::vector<std::u16string>& outTexts) {
  std::vector<uint8_t> buffer(kPropertyBufferBytes);
  bool read = false;
  for (int call = 0; call < kMaxPropertyCalls && !read; ++call) {
    DWORD type = 0, required = 0;
    if (setup::SetupDiGetDeviceRegistryProperty(inSet, &ioDevice, inProperty, &type, buffer.data(),
                                                static_cast<DWORD>(buffer.size()), &required)) {
      read = true;
    } else if (setup::GetLastError() == setup::ERROR_INSUFFICIENT_BUFFER && type == setup::REG_MULTI_SZ) {
      buffer.assign(required, 0);
    } else {
      return false;
    }
  }
  if (!read) return false;
  // Two NULs behind whatever was read, so the list ends even when the property did not.
  buffer.insert(buffer.end(), 4, 0);
  outTexts.clear();
  std::u16string current;
  for (size_t i = 0; i + 1 < buffer.size(); i += 2) {
    const char16_t unit = static_cast<char16_t>(buffer[i] | (buffer[i + 1] << 8));
    if (unit != 0) {
      current.push_back(unit);
      continue;
    }
    if (current.empty()) break;
    outTexts.push_back(std::move(current));
    current.clear();
  }
  return true;
}

int FindDevicesByHardwareId(const std::u16string& inHardwareId) {
  int count = 0;
  ForEachMatchingDevice(inHardwareId, [&](setup::HDEVINFO, setup::SP_DEVINFO_DATA&) { ++count; });
  return count;
}

DeviceChangeCounts SetDevicesEnabled(const std::u16string& inHardwareId, bool inEnable, int inRetries, int inPauseMs) {
  DeviceChangeCounts counts;
  const int want = inEnable ? 1 : 0;
  ForEachMatchingDevice(inHardwareId, [&](setup::HDEVINFO inSet, setup::SP_DEVINFO_DATA& ioDevice) {
    DWORD status = ReadStatus(ioDevice);
    int have = Running(status);
    DebugPrint("Before ChangeDevice want %d, have %d\n", want, have);
    TraceStatus(status);
    if (!have && !inEnable) {
      ++counts.alreadyInState;
      return;
    }
    if (!RequestChange(inSet, ioDevice, inEnable)) {
      DebugPrint("ChangeDevice failed %d, want %d, have %d, reboot %d\n", static_cast<int>(setup::GetLastError()), want,
                 have, 0);
      ++counts.failed;
      return;
    }
    bool restart = NeedsRestart(inSet, ioDevice);
    status = ReadStatus(ioDevice);
    have = Running(status);
    DebugPrint("After ChangeDevice want %d, have %d, reboot %d\n", want, have, restart ? 1 : 0);
    TraceStatus(status);
    if (have != want && restart) {
      // Undone and asked again, with the camera frame server stopped between the steps.
      for (int pass = 0; pass < inRetries; ++pass) {
        Sleep(static_cast<uint32_t>(inPauseMs));
        StopServiceAndWait(u"FrameServer", 5000);
        const bool undone = RequestChange(inSet, ioDevice, !inEnable);
        const bool undoRestart = undone && NeedsRestart(inSet, ioDevice);
        status = ReadStatus(ioDevice);
        have = Running(status);
        DebugPrint("After ChangeDevice want %d, have %d, retry %d, reboot %d\n", 1 - want, have, pass, undoRestart ? 1 : 0);
        TraceStatus(status);
        Sleep(static_cast<uint32_t>(inPauseMs));
        StopServiceAndWait(u"FrameServer", 5000);
        if (!RequestChange(inSet, ioDevice, inEnable)) {
          restart = false;
          continue;
        }
        restart = NeedsRestart(inSet, ioDevice);
        status = ReadStatus(ioDevice);
        have = Running(status);
        DebugPrint("After ChangeDevice want %d, have %d, retry %d, reboot %d\n", want, have, pass, restart ? 1 : 0);
        TraceStatus(status);
        if (!restart || have == want) break;
      }
      DebugPrint("After retries: want %d, have %d, reboot %d\n", want, have, restart ? 1 : 0);
      TraceStatus(status);
    }
    ++counts.changed;
    if (restart) ++counts.restartNeeded;
  });
  return counts;
}

DeviceRemovalCounts RemoveDevicesByHardwareId(const std::u16string& inHardwareId, int inKeep) {
  DeviceRemovalCounts counts;
  const bool listed = ForEachMatchingDevice(inHardwareId, [&](setup::HDEVINFO inSet, setup::SP_DEVINFO_DATA& ioDevice) {
    if (counts.kept < inKeep) {
      ++counts.kept;
      return;
    }
    setup::SP_REMOVEDEVICE_PARAMS params{};
    params.ClassInstallHeader.cbSize = sizeof(setup::SP_CLASSINSTALL_HEADER);
    params.ClassInstallHeader.InstallFunction = setup::DIF_REMOVE;
    params.Scope = setup::DI_REMOVEDEVICE_GLOBAL;
    params.HwProfile = 0;
    if (!setup::SetupDiSetClassInstallParams(inSet, &ioDevice, &params.ClassInstallHeader, sizeof params)) {
      ++counts.failed;
      return;
    }
    if (!setup::SetupDiCallClassInstaller(setup::DIF_REMOVE, inSet, &ioDevice)) {
      ++counts.failed;
      return;
    }
    ++counts.removed;
    if (NeedsRestart(inSet, ioDevice)) ++counts.restartNeeded;
  });
  if (!listed) counts.error = 14;
  return counts;
}

int CreateRootDeviceAndInstall(const std::u16string& inInfPath, const std::u16string& inHardwareId) {
  if (!InfOpens(inInfPath)) return kDriverNoInf;
  setup::GUID classGuid{};
  char16_t className[kClassNameUnits] = {};
  if (!setup::SetupDiGetINFClass(inInfPath.c_str(), &classGuid, className, kClassNameUnits, nullptr)) return kDriverNoClass;
  const setup::HDEVINFO list = setup::SetupDiCreateDeviceInfoList(&classGuid, nullptr);
  if (list == setup::kInvalidDeviceInfoSet) return kDriverNoList;
  int result = kDriverDone;
  setup::SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  // The id as a one-entry multi-string: the text and two NULs.
  std::u16string ids = inHardwareId;
  ids.push_back(u'\0');
  ids.push_back(u'\0');
  if (!setup::SetupDiCreateDeviceInfo(list, className, &classGuid, nullptr, nullptr, setup::DICD_GENERATE_ID, &device)) {
    result = kDriverNoEntry;
  } else if (!setup::SetupDiSetDeviceRegistryProperty(list, &device, setup::SPDRP_HARDWAREID,
                                                      reinterpret_cast<const uint8_t*>(ids.data()),
                                                      static_cast<DWORD>(ids.size() * 2))) {
    result = kDriverNoHardwareId;
  } else if (!setup::SetupDiCallClassInstaller(setup::DIF_REGISTERDEVICE, list, &device)) {
    result = kDriverNotRegistered;
  }
  setup::SetupDiDestroyDeviceInfoList(list);
  if (result != kDriverDone) return result;
  return UpdateDriver(inInfPath, inHardwareId, false);
}

int UpdateDriver(const std::u16string& inInfPath, const std::u16string& inHardwareId, bool inForce) {
  if (!InfOpens(inInfPath)) return kDriverNoInf;
  setup::BOOL restart = 0;
  if (setup::UpdateDriverForPlugAndPlayDevices(nullptr, inHardwareId.c_str(), inInfPath.c_str(),
                                               inForce ? setup::INSTALLFLAG_FORCE : 0, &restart)) {
    return restart ? kDriverRestart : kDriverDone;
  }
  switch (setup::GetLastError()) {
    case setup::ERROR_FILE_NOT_FOUND: return kDriverFileNotFound;
    case setup::ERROR_IN_WOW64: return kDriverInWow64;
    case setup::ERROR_INVALID_FLAGS:
    case setup::ERROR_NO_SUCH_DEVINST: return kDriverBadDevice;
    case setup::ERROR_NO_MORE_ITEMS: return kDriverNoDevice;
    default: return kDriverFailed;
  }
}

int RemoveStaleDriverPackages(const std::u16string& inCatalogName, bool inForce) {
  const std::string windows = platform::fs::WindowsDirectory(kWindowsFolderUnits);
  if (windows.empty()) return 0;
  std::vector<platform::fs::FindEntry> found;
  if (!platform::fs::FindFiles(windows + "\\INF\\OEM*.INF", found)) return 0;
  int removed = 0;
  for (const auto& entry : found) {
    if (entry.isDirectory) continue;
    if (RemoveDriverPackageIfCatalogMatches(platform::registry::ToUtf16(entry.name), inCatalogName, inForce)) ++removed;
  }
  return removed;
}

bool RemoveDriverPackageIfCatalogMatches(const std::u16string& inInfName, const std::u16string& inCatalogName,
                                         bool inForce) {
  const setup::HINF inf = setup::SetupOpenInfFile(inInfName.c_str(), nullptr, setup::INF_STYLE_WIN4, nullptr);
  if (inf == setup::kInvalidInf) return false;
  const std::u16string catalog = GetInfStringField(inf, u"Version", u"CatalogFile");
  setup::SetupCloseInfFile(inf);
  if (catalog.empty() || catalog != inCatalogName) return false;
  return RemoveDriverPackage(inInfName, inForce);
}

bool RemoveDriverPackage(const std::u16string& inInfName, bool inForce) {
  const bool removed = setup::SetupUninstallOEMInf(inInfName.c_str(), inForce ? setup::SUOI_FORCEDELETE : 0, nullptr);
  DebugPrint("RemoveDriverPackage %s removed %d\n", ToUtf8(inInfName).c_str(), removed ? 1 : 0);
  return removed;
}

std::u16string GetInfStringField(setup::HINF inInf, const std::u16string& inSection, const std::u16string& inKey) {
  setup::INFCONTEXT context{};
  if (!setup::SetupFindFirstLine(inInf, inSection.c_str(), inKey.c_str(), &context)) return {};
  std::u16string buffer(kInfFieldUnits, u'\0');
  if (!setup::SetupGetStringField(&context, 1, buffer.data(), kInfFieldUnits, nullptr)) return {};
  return buffer.substr(0, buffer.find(u'\0'));
}

std::string DevNodeStatusText(uint32_t inStatus) {
  static constexpr const char* kNames[] = {
      "DN_ROOT_ENUMERATED", "DN_DRIVER_LOADED", "DN_ENUM_LOADED", "DN_STARTED",      "DN_MANUAL",
      "DN_NEED_TO_ENUM",    "DN_NOT_FIRST_TIME", "DN_HARDWARE_ENUM", "DN_LIAR",        "DN_HAS_MARK",
      "DN_HAS_PROBLEM",     "DN_FILTERED",      "DN_MOVED",       "DN_DISABLEABLE",   "DN_REMOVABLE",
      "DN_PRIVATE_PROBLEM", "DN_MF_PARENT",     "DN_MF_CHILD",    "DN_WILL_BE_REMOVED"};
  if (inStatus == 0) return "Failed";
  std::string text;
  for (uint32_t bit = 0; bit < std::size(kNames); ++bit) {
    if (inStatus & (1u << bit)) text += std::string(kNames[bit]) + ", ";
  }
  return text;
}

}  // namespace vek
