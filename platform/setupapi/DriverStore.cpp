// The driver store and driver installation: packages kept as oemN.inf in C:\Windows\INF, nodes
// bound to them, their driver services written from the package's AddService entry; a package
// that leaves the store with no node left to serve takes away what its DefaultUninstall section
// names.
#include "platform/setupapi/SetupApi.h"

#include "platform/fs/FindFiles.h"
#include "platform/fs/PathMapping.h"
#include "platform/fs/SpecialFolders.h"
#include "platform/machine/MachineRoot.h"
#include "platform/osversion/OsVersion.h"
#include "platform/registry/Registry.h"
#include "platform/registry/WideText.h"
#include "platform/scm/ServiceControl.h"
#include "platform/setupapi/DeviceNodes.h"
#include "platform/setupapi/InfFile.h"
#include "platform/setupapi/SetupInternal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <set>
#include <unistd.h>

namespace platform::setupapi {

using internal::Fail;
using internal::Succeed;
namespace reg = platform::registry;
namespace scm = platform::scm;

namespace {

constexpr size_t kMaxInfBytes = 16u << 20;

bool ReadAll(const std::string& inPath, std::vector<uint8_t>& outBytes) {
  std::ifstream file(inPath, std::ios::binary);
  if (!file) return false;
  outBytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return outBytes.size() <= kMaxInfBytes && !file.bad();
}

std::string NativeStoreFolder() { return fs::ToNativePath(DriverStoreFolder()); }

std::string Lower(std::string inText) {
  for (char& c : inText) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return inText;
}

// The package files of the store: their names as found.
std::vector<std::string> StoredPackages() {
  std::vector<fs::FindEntry> entries;
  std::vector<std::string> names;
  if (!fs::FindFiles(DriverStoreFolder() + "\\oem*.inf", entries)) return names;
  for (const auto& entry : entries) {
    if (!entry.isDirectory) names.push_back(entry.name);
  }
  return names;
}

// Keeps a package in the store: an identical copy is reused, else the first free oemN.inf is
// written. Returns its name, empty with an error on failure.
std::string Stage(const std::vector<uint8_t>& inBytes, DWORD& outError) {
  const std::string folder = NativeStoreFolder();
  std::set<std::string> taken;
  for (const std::string& name : StoredPackages()) {
    std::vector<uint8_t> bytes;
    if (ReadAll(folder + "/" + name, bytes) && bytes == inBytes) return name;
    taken.insert(Lower(name));
  }
  if (int rc = machine::MakeFolder("drives/c/Windows/INF")) {
    outError = rc == EACCES ? ERROR_ACCESS_DENIED : com::ERROR_GEN_FAILURE;
    return {};
  }
  for (unsigned n = 0; n < 100000; ++n) {
    const std::string name = "oem" + std::to_string(n) + ".inf";
    if (taken.count(name)) continue;
    const std::string path = folder + "/" + name;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, machine::ObjectMode());
    if (fd < 0) {
      if (errno == EEXIST) continue;
      outError = errno == EACCES ? ERROR_ACCESS_DENIED : com::ERROR_GEN_FAILURE;
      return {};
    }
    machine::ApplyObjectPermissions(fd);
    size_t written = 0;
    while (written < inBytes.size()) {
      const ssize_t n2 = write(fd, inBytes.data() + written, inBytes.size() - written);
      if (n2 <= 0) break;
      written += static_cast<size_t>(n2);
    }
    close(fd);
    if (written != inBytes.size()) {
      unlink(path.c_str());
      outError = com::ERROR_GEN_FAILURE;
      return {};
    }
    return name;
  }
  outError = com::ERROR_GEN_FAILURE;
  return {};
}

bool ParseNumber(const std::u16string& inText, DWORD& outValue) {
  const std::string text = reg::ToUtf8(inText);
  if (text.empty()) return false;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
  if (!end || *end || value > 0xFFFFFFFFull) return false;
  outValue = static_cast<DWORD>(value);
  return true;
}

bool HasId(const std::vector<std::u16string>& inIds, const std::u16string& inFolded) {
  return std::any_of(inIds.begin(), inIds.end(), [&](const std::u16string& inId) { return reg::Fold(inId) == inFolded; });
}

// What the package installs for a hardware id.
struct DriverChoice {
  std::u16string mManufacturer;
  std::u16string mDescription;
  std::u16string mInstallSection;  // with the decoration chosen
};

// The section of a name with the first decoration present: ".NTamd64", ".NT", none.
std::optional<std::u16string> Decorated(const InfFile& inInf, const std::u16string& inName) {
  for (const char16_t* suffix : {u".NTamd64", u".NT", u""}) {
    const std::u16string name = inName + suffix;
    if (inInf.FindSection(name)) return name;
  }
  return std::nullopt;
}

std::optional<DriverChoice> ChooseDriver(const InfFile& inInf, const std::u16string& inHardwareId) {
  const auto manufacturers = inInf.FindSection(u"Manufacturer");
  if (!manufacturers) return std::nullopt;
  const std::u16string wanted = reg::Fold(inHardwareId);
  for (const InfFile::Line& line : inInf.Sections()[*manufacturers].mLines) {
    if (line.mFields.empty()) continue;
    // The models section decorated for this processor, else the plain one.
    std::vector<std::u16string> candidates;
    for (size_t i = 1; i < line.mFields.size(); ++i) {
      if (reg::Fold(line.mFields[i]).rfind(u"NTAMD64", 0) == 0) candidates.push_back(line.mFields[0] + u"." + line.mFields[i]);
    }
    candidates.push_back(line.mFields[0]);
    for (const auto& candidate : candidates) {
      const auto models = inInf.FindSection(candidate);
      if (!models) continue;
      for (const InfFile::Line& model : inInf.Sections()[*models].mLines) {
        if (model.mFields.size() < 2) continue;
        const bool serves = std::any_of(model.mFields.begin() + 1, model.mFields.end(),
                                        [&](const std::u16string& inId) { return reg::Fold(inId) == wanted; });
        if (!serves) continue;
        const auto install = Decorated(inInf, model.mFields[0]);
        if (!install) return std::nullopt;
        return DriverChoice{line.mKey.value_or(u""), model.mKey.value_or(u""), *install};
      }
      break;  // a decorated models section replaces the plain one
    }
  }
  return std::nullopt;
}

struct DriverService {
  std::u16string mName;
  DWORD mType = scm::SERVICE_KERNEL_DRIVER;
  DWORD mStart = scm::SERVICE_DEMAND_START;
  DWORD mErrorControl = scm::SERVICE_ERROR_NORMAL;
  std::u16string mBinary;  // a command line: the program quoted
  std::u16string mDisplayName;
};

// The system folder numbers a ServiceBinary may start with.
std::u16string ExpandDirIds(const std::u16string& inText, const std::string& inPackageFolder) {
  struct DirId {
    const char16_t* mId;
    std::string mFolder;
  };
  const DirId ids[] = {{u"%1%", inPackageFolder},
                       {u"%10%", "C:\\Windows"},
                       {u"%11%", "C:\\Windows\\System32"},
                       {u"%12%", "C:\\Windows\\System32\\drivers"},
                       {u"%13%", inPackageFolder}};
  for (const DirId& id : ids) {
    const std::u16string prefix = id.mId;
    if (inText.compare(0, prefix.size(), prefix) == 0) return reg::ToUtf16(id.mFolder) + inText.substr(prefix.size());
  }
  return inText;
}

std::optional<DriverService> ReadService(const InfFile& inInf, const std::u16string& inInstallSection,
                                         const std::string& inPackageFolder) {
  const auto services = inInf.FindSection(inInstallSection + u".Services");
  if (!services) return std::nullopt;
  for (const InfFile::Line& line : inInf.Sections()[*services].mLines) {
    if (!line.mKey || reg::Fold(*line.mKey) != u"ADDSERVICE" || line.mFields.size() < 3) continue;
    DriverService service;
    service.mName = line.mFields[0];
    const std::u16string section = line.mFields[2];
    if (service.mName.empty() || !inInf.FindSection(section)) return std::nullopt;
    ParseNumber(inInf.Value(section, u"ServiceType"), service.mType);
    ParseNumber(inInf.Value(section, u"StartType"), service.mStart);
    ParseNumber(inInf.Value(section, u"ErrorControl"), service.mErrorControl);
    const std::u16string binary = inInf.Value(section, u"ServiceBinary");
    if (binary.empty()) return std::nullopt;
    service.mBinary = u"\"" + reg::ToUtf16(fs::ToNativePath(reg::ToUtf8(ExpandDirIds(binary, inPackageFolder)))) + u"\"";
    service.mDisplayName = inInf.Value(section, u"DisplayName");
    if (service.mDisplayName.empty()) service.mDisplayName = service.mName;
    return service;
  }
  return std::nullopt;
}

// The registry lines of the install section's AddReg sections ("root, key, name, flags, value..."),
// checked all before any is written. Roots HKLM and HKCR (the machine's classes); flags 0 (text),
// 0x20000 (text with variables), 0x10000 (a list: every further field an entry) and 0x10001 (a
// number). Values may start with a folder number, as a ServiceBinary may.
// An INF registry line's key in the machine hive: roots HKLM and HKCR (the machine's classes).
std::optional<std::u16string> MachineKey(const std::u16string& inRoot, const std::u16string& inKey) {
  const std::u16string root = reg::Fold(inRoot);
  if (root == u"HKLM") return inKey;
  if (root == u"HKCR") return u"Software\\Classes\\" + inKey;
  return std::nullopt;
}

struct RegistryLine {
  std::u16string mKey;
  std::u16string mName;
  DWORD mType = reg::REG_SZ;
  std::vector<uint8_t> mData;
};

std::optional<std::vector<RegistryLine>> ReadAddReg(const InfFile& inInf, const std::u16string& inInstallSection,
                                                    const std::string& inPackageFolder) {
  std::vector<RegistryLine> lines;
  const auto install = inInf.FindSection(inInstallSection);
  if (!install) return lines;
  const auto text = [](const std::u16string& inText) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(inText.c_str());
    return std::vector<uint8_t>(bytes, bytes + (inText.size() + 1) * sizeof(char16_t));
  };
  for (const InfFile::Line& directive : inInf.Sections()[*install].mLines) {
    if (!directive.mKey || reg::Fold(*directive.mKey) != u"ADDREG") continue;
    for (const std::u16string& name : directive.mFields) {
      const auto section = inInf.FindSection(name);
      if (!section) return std::nullopt;
      for (const InfFile::Line& line : inInf.Sections()[*section].mLines) {
        const std::vector<std::u16string>& f = line.mFields;
        if (line.mKey || f.size() < 4) return std::nullopt;
        RegistryLine entry;
        const auto key = MachineKey(f[0], f[1]);
        if (!key) return std::nullopt;
        entry.mKey = *key;
        entry.mName = f[2];
        DWORD flags = 0;
        if (!f[3].empty() && !ParseNumber(f[3], flags)) return std::nullopt;
        std::vector<std::u16string> values;
        for (size_t i = 4; i < f.size(); ++i) {
          const std::u16string expanded = ExpandDirIds(f[i], inPackageFolder);
          values.push_back(expanded == f[i] ? expanded : reg::ToUtf16(fs::ToNativePath(reg::ToUtf8(expanded))));
        }
        if (flags == 0 || flags == 0x20000) {
          entry.mType = flags == 0 ? reg::REG_SZ : reg::REG_EXPAND_SZ;
          entry.mData = text(values.empty() ? std::u16string() : values[0]);
        } else if (flags == 0x10000) {
          entry.mType = reg::REG_MULTI_SZ;
          std::u16string list;
          for (const std::u16string& value : values) list += value + u'\0';
          entry.mData = text(list);
        } else if (flags == 0x10001) {
          DWORD number = 0;
          if (values.empty() || !ParseNumber(values[0], number)) return std::nullopt;
          const auto* bytes = reinterpret_cast<const uint8_t*>(&number);
          entry.mType = reg::REG_DWORD;
          entry.mData.assign(bytes, bytes + sizeof number);
        } else {
          return std::nullopt;
        }
        lines.push_back(std::move(entry));
      }
    }
  }
  return lines;
}

// Device installation is the machine's own (64-bit) business.
DWORD WriteRegistryLines(const std::vector<RegistryLine>& inLines) {
  for (const RegistryLine& line : inLines) {
    reg::HKEY key = nullptr;
    DWORD rc = reg::RegCreateKeyEx(reg::HKEY_LOCAL_MACHINE, line.mKey, {}, 0, reg::KEY_SET_VALUE | reg::KEY_WOW64_64KEY,
                                   &key, nullptr);
    if (rc == reg::ERROR_SUCCESS) {
      rc = reg::RegSetValueEx(key, line.mName, line.mType, line.mData.data(), static_cast<uint32_t>(line.mData.size()));
      reg::RegCloseKey(key);
    }
    if (rc != reg::ERROR_SUCCESS) return rc;
  }
  return 0;
}

constexpr DWORD kDriverRestartDelaysMs[] = {500, 2000, 10000};
constexpr DWORD kDriverFailureResetSeconds = 600;

// Writes the driver's service record through the supervisor, creating or changing it, with the
// failure actions that bring a crashed host back.
DWORD WriteService(const DriverService& inService) {
  scm::SC_HANDLE manager = nullptr, service = nullptr;
  DWORD rc = scm::OpenSCManager(scm::SC_MANAGER_CONNECT | scm::SC_MANAGER_CREATE_SERVICE, &manager);
  if (rc != scm::NO_ERROR) return rc;
  rc = scm::OpenService(manager, inService.mName, scm::SERVICE_CHANGE_CONFIG | scm::SERVICE_START, &service);
  if (rc == scm::NO_ERROR) {
    rc = scm::ChangeServiceConfig(service, inService.mType, inService.mStart, inService.mErrorControl,
                                  inService.mBinary.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                  inService.mDisplayName.c_str());
  } else if (rc == scm::ERROR_SERVICE_DOES_NOT_EXIST) {
    rc = scm::CreateService(manager, inService.mName, inService.mDisplayName, scm::SERVICE_ALL_ACCESS, inService.mType,
                            inService.mStart, inService.mErrorControl, inService.mBinary, {}, nullptr, {}, {}, {},
                            &service);
  }
  if (rc == scm::NO_ERROR && service) {
    // A driver host that ends without reporting its stop has crashed: the supervisor starts it
    // again, later each time, and leaves it down after the third crash within ten minutes.
    const scm::SC_ACTION actions[] = {{scm::SC_ACTION_RESTART, kDriverRestartDelaysMs[0]},
                                      {scm::SC_ACTION_RESTART, kDriverRestartDelaysMs[1]},
                                      {scm::SC_ACTION_RESTART, kDriverRestartDelaysMs[2]},
                                      {scm::SC_ACTION_NONE, 0}};
    scm::SERVICE_FAILURE_ACTIONSW failure{};
    failure.dwResetPeriod = kDriverFailureResetSeconds;
    failure.cActions = static_cast<DWORD>(std::size(actions));
    failure.lpsaActions = actions;
    rc = scm::ChangeServiceConfig2(service, scm::SERVICE_CONFIG_FAILURE_ACTIONS, &failure);
  }
  if (service) scm::CloseServiceHandle(service);
  scm::CloseServiceHandle(manager);
  return rc;
}

// The hardware ids a package's models sections serve (every decoration).
std::vector<std::u16string> ServedIds(const InfFile& inInf) {
  std::vector<std::u16string> ids;
  const auto manufacturers = inInf.FindSection(u"Manufacturer");
  if (!manufacturers) return ids;
  for (const InfFile::Line& line : inInf.Sections()[*manufacturers].mLines) {
    if (line.mFields.empty()) continue;
    std::vector<std::u16string> names{line.mFields[0]};
    for (size_t i = 1; i < line.mFields.size(); ++i) names.push_back(line.mFields[0] + u"." + line.mFields[i]);
    for (const auto& name : names) {
      const auto models = inInf.FindSection(name);
      if (!models) continue;
      for (const InfFile::Line& model : inInf.Sections()[*models].mLines) {
        for (size_t i = 1; i < model.mFields.size(); ++i) ids.push_back(reg::Fold(model.mFields[i]));
      }
    }
  }
  return ids;
}

// What a package's uninstall section takes away when the package leaves the store: the keys and
// values of its DelReg sections ("root, key[, name]": no name deletes the key with its sub-keys)
// and the services of its DelService lines.
struct UninstallSteps {
  struct Deletion {
    std::u16string mKey;
    std::optional<std::u16string> mName;
  };
  std::vector<Deletion> mDeletions;
  std::vector<std::u16string> mServices;
};

// Every line checked before any is carried out; none when a line is bad.
std::optional<UninstallSteps> ReadUninstall(const InfFile& inInf) {
  UninstallSteps steps;
  const auto name = Decorated(inInf, u"DefaultUninstall");
  if (!name) return steps;
  for (const InfFile::Line& directive : inInf.Sections()[*inInf.FindSection(*name)].mLines) {
    if (!directive.mKey || reg::Fold(*directive.mKey) != u"DELREG") continue;
    for (const std::u16string& section : directive.mFields) {
      const auto found = inInf.FindSection(section);
      if (!found) return std::nullopt;
      for (const InfFile::Line& line : inInf.Sections()[*found].mLines) {
        const std::vector<std::u16string>& f = line.mFields;
        if (line.mKey || f.size() < 2 || f[1].empty()) return std::nullopt;
        UninstallSteps::Deletion deletion;
        const auto machineKey = MachineKey(f[0], f[1]);
        if (!machineKey) return std::nullopt;
        deletion.mKey = *machineKey;
        // A top-level key of the machine is never a package's to take, nor a key named by an
        // empty part (it would stand for its parent).
        const std::u16string& key = deletion.mKey;
        if (key.find(u'\\') == std::u16string::npos || key.back() == u'\\' ||
            key.find(u"\\\\") != std::u16string::npos) {
          return std::nullopt;
        }
        if (f.size() > 2 && !f[2].empty()) deletion.mName = f[2];
        steps.mDeletions.push_back(std::move(deletion));
      }
    }
  }
  if (const auto services = inInf.FindSection(*name + u".Services")) {
    for (const InfFile::Line& line : inInf.Sections()[*services].mLines) {
      if (!line.mKey || reg::Fold(*line.mKey) != u"DELSERVICE") continue;
      if (line.mFields.empty() || line.mFields[0].empty()) return std::nullopt;
      steps.mServices.push_back(line.mFields[0]);
    }
  }
  return steps;
}

// Carries out an uninstall section; a service some device node still names stays.
void CarryOut(const UninstallSteps& inSteps) {
  std::vector<std::u16string> nodes;
  ListDeviceNodes(nodes);
  for (const std::u16string& name : inSteps.mServices) {
    const bool named = std::any_of(nodes.begin(), nodes.end(), [&](const std::u16string& inId) {
      return reg::Fold(ReadNodeText(inId, kServiceValue)) == reg::Fold(name);
    });
    if (named) continue;
    internal::StopDriverService(name);
    scm::SC_HANDLE manager = nullptr, service = nullptr;
    if (scm::OpenSCManager(scm::SC_MANAGER_CONNECT, &manager) != scm::NO_ERROR) continue;
    if (scm::OpenService(manager, name, scm::DELETE, &service) == scm::NO_ERROR) {
      scm::DeleteService(service);
      scm::CloseServiceHandle(service);
    }
    scm::CloseServiceHandle(manager);
  }
  // Device installation is the machine's own (64-bit) business: keys are opened in that view.
  for (const auto& deletion : inSteps.mDeletions) {
    const size_t slash = deletion.mKey.rfind(u'\\');
    const std::u16string parent = deletion.mName ? deletion.mKey : deletion.mKey.substr(0, slash);
    reg::HKEY key = nullptr;
    if (reg::RegOpenKeyEx(reg::HKEY_LOCAL_MACHINE, parent, 0, reg::KEY_ALL_ACCESS | reg::KEY_WOW64_64KEY, &key) !=
        reg::ERROR_SUCCESS) {
      continue;
    }
    if (deletion.mName) {
      reg::RegDeleteValue(key, *deletion.mName);
    } else {
      reg::RegDeleteTree(key, deletion.mKey.substr(slash + 1));
    }
    reg::RegCloseKey(key);
  }
}

std::string FolderOf(const std::string& inNativePath) {
  const size_t slash = inNativePath.rfind('/');
  if (slash == std::string::npos) {
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string(".");
  }
  return slash == 0 ? std::string("/") : inNativePath.substr(0, slash);
}

}  // namespace

std::string DriverStoreFolder() { return fs::WindowsDirectory(260) + "\\INF"; }

BOOL UpdateDriverForPlugAndPlayDevices(void*, const char16_t* inHardwareId, const char16_t* inInfPath, DWORD inFlags,
                                       BOOL* outRebootRequired) {
  if (outRebootRequired) *outRebootRequired = 0;
  if (const auto error = internal::ReadFaults().mUpdateError) return Fail(*error);
  if (inFlags & ~(INSTALLFLAG_FORCE | INSTALLFLAG_READONLY | INSTALLFLAG_NONINTERACTIVE)) return Fail(ERROR_INVALID_FLAGS);
  if (const auto isWow64Process = osversion::LookupIsWow64Process()) {
    bool wow64 = false;
    if (isWow64Process(&wow64) && wow64) return Fail(ERROR_IN_WOW64);
  }
  if (!inHardwareId || !*inHardwareId || !inInfPath || !*inInfPath) return Fail(ERROR_INVALID_PARAMETER);
  const std::string native = fs::ToNativePath(reg::ToUtf8(inInfPath));
  std::vector<uint8_t> bytes;
  if (!ReadAll(native, bytes)) return Fail(ERROR_FILE_NOT_FOUND);
  InfFile inf;
  DWORD error = 0;
  uint32_t line = 0;
  if (!inf.Parse(bytes, error, line)) return Fail(error);
  const std::u16string signature = reg::Fold(inf.Value(u"Version", u"Signature"));
  if (signature != u"$WINDOWS NT$" && signature != u"$CHICAGO$" && signature != u"$WINDOWS 95$") {
    return Fail(ERROR_WRONG_INF_STYLE);
  }

  // The nodes that carry the id, in the hardware or the compatible list, case ignored.
  const std::u16string wanted = reg::Fold(inHardwareId);
  std::vector<std::u16string> ids, matched;
  if (DWORD rc = ListDeviceNodes(ids)) return Fail(rc);
  for (const auto& id : ids) {
    if (HasId(ReadNodeTexts(id, kHardwareIdValue), wanted) || HasId(ReadNodeTexts(id, kCompatibleIdsValue), wanted)) {
      matched.push_back(id);
    }
  }
  if (matched.empty()) return Fail(ERROR_NO_MORE_ITEMS);
  const auto choice = ChooseDriver(inf, inHardwareId);
  if (!choice) return Fail(ERROR_NO_DRIVER_SELECTED);
  const auto service = ReadService(inf, choice->mInstallSection, FolderOf(native));
  if (!service) return Fail(ERROR_NO_ASSOCIATED_SERVICE);
  const auto registryLines = ReadAddReg(inf, choice->mInstallSection, FolderOf(native));
  if (!registryLines) return Fail(ERROR_INVALID_DATA);
  const std::string stored = Stage(bytes, error);
  if (stored.empty()) return Fail(error);
  if (DWORD rc = WriteService(*service)) return Fail(rc);
  if (DWORD rc = WriteRegistryLines(*registryLines)) return Fail(rc);

  // The drivers the nodes ran stop; the nodes are bound; the new driver starts for the enabled.
  bool reboot = false;
  std::vector<std::u16string> stopped;
  auto stopOnce = [&](const std::u16string& inName) {
    if (inName.empty() || HasId(stopped, reg::Fold(inName))) return;
    stopped.push_back(inName);
    if (!internal::StopDriverService(inName)) reboot = true;
  };
  for (const auto& id : matched) stopOnce(ReadNodeText(id, kServiceValue));
  stopOnce(service->mName);
  const std::u16string className = inf.Value(u"Version", u"Class");
  const std::u16string classGuid = inf.Value(u"Version", u"ClassGuid");
  bool anyEnabled = false;
  for (const auto& id : matched) {
    DWORD rc = WriteNodeText(id, kServiceValue, service->mName);
    if (!rc) rc = WriteNodeText(id, kInfPathValue, reg::ToUtf16(stored));
    if (!rc && !className.empty()) rc = WriteNodeText(id, u"Class", className);
    if (!rc && !classGuid.empty()) rc = WriteNodeText(id, u"ClassGUID", classGuid);
    if (!rc) rc = WriteNodeText(id, u"DeviceDesc", choice->mDescription);
    if (!rc) rc = WriteNodeText(id, u"Mfg", choice->mManufacturer);
    if (rc) return Fail(rc);
    anyEnabled = anyEnabled || IsNodeEnabled(id);
  }
  if (anyEnabled && !reboot) internal::StartDriverService(service->mName);
  // Drivers other nodes still use come back.
  for (const auto& name : stopped) {
    if (reg::Fold(name) != reg::Fold(service->mName) && internal::ServiceUsedByOtherNode(name, u"")) {
      internal::StartDriverService(name);
    }
  }
  if (outRebootRequired) *outRebootRequired = reboot ? 1 : 0;
  return Succeed();
}

BOOL SetupUninstallOEMInf(const char16_t* inInfFileName, DWORD inFlags, void* inReserved) {
  if (!inInfFileName || inReserved) return Fail(ERROR_INVALID_PARAMETER);
  if (inFlags & ~SUOI_FORCEDELETE) return Fail(ERROR_INVALID_FLAGS);
  const std::string name = reg::ToUtf8(inInfFileName);
  if (name.find_first_of("\\/") != std::string::npos || !fs::MatchesWildcard(name, "oem*.inf")) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  std::string found;
  for (const std::string& stored : StoredPackages()) {
    if (Lower(stored) == Lower(name)) found = stored;
  }
  if (found.empty()) return Fail(ERROR_FILE_NOT_FOUND);
  if (!(inFlags & SUOI_FORCEDELETE)) {
    std::vector<std::u16string> ids;
    ListDeviceNodes(ids);
    for (const auto& id : ids) {
      if (reg::Fold(ReadNodeText(id, kInfPathValue)) == reg::Fold(reg::ToUtf16(found))) {
        return Fail(ERROR_INF_IN_USE_BY_DEVICES);
      }
    }
  }
  // The package's uninstall section runs when no device node is left that it could serve (an
  // update deletes the older copy while the node it served is bound to the newer one).
  const std::string path = NativeStoreFolder() + "/" + found;
  InfFile inf;
  DWORD error = 0;
  uint32_t line = 0;
  std::optional<UninstallSteps> steps;
  if (inf.Load(path, error, line)) {
    const std::vector<std::u16string> served = ServedIds(inf);
    std::vector<std::u16string> ids;
    ListDeviceNodes(ids);
    const bool serving = std::any_of(ids.begin(), ids.end(), [&](const std::u16string& inId) {
      for (const char16_t* list : {kHardwareIdValue, kCompatibleIdsValue}) {
        for (const auto& id : ReadNodeTexts(inId, list)) {
          if (HasId(served, reg::Fold(id))) return true;
        }
      }
      return false;
    });
    if (!serving) {
      steps = ReadUninstall(inf);
      if (!steps) return Fail(ERROR_INVALID_DATA);
    }
  }
  if (unlink(path.c_str()) != 0) {
    return Fail(errno == EACCES || errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
  }
  if (steps) CarryOut(*steps);
  return Succeed();
}

}  // namespace platform::setupapi
