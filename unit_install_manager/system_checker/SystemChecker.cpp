#include "unit_install_manager/system_checker/SystemChecker.h"

#include "platform/fs/FindFiles.h"
#include "platform/fs/PathMapping.h"
#include "platform/fs/SpecialFolders.h"
#include "platform/gl/DirectXRuntime.h"
#include "unit_install_manager/system_checker/CheckerCodes.h"
#include "unit_install_manager/system_checker/DirectXVersion.h"
#include "vek/ByteBuffer.h"
#include "vek/FamilyConstants.h"
#include "vek/FileUtilities.h"
#include "vek/LibraryLoader.h"
#include "vek/MultiMonitor.h"
#include "vek/Path.h"
#include "vek/Registry.h"
#include "vek/RegistrySearch.h"
#include "vek/StatusReport.h"
#include "vek/SystemQueries.h"
#include "vek/VersionResources.h"
#include "vek/WindowsVersion.h"

#include <cstdio>
#include <ctime>
#include <map>
#include <set>
#include <sys/stat.h>
#include <vector>

namespace vek {

namespace {

constexpr char kScsiKey[] = "HARDWARE\\DEVICEMAP\\Scsi";

MBString PortKey(int inPort) { return MBString(std::string(kScsiKey) + "\\Scsi Port " + std::to_string(inPort)); }

// The sub-keys of a key whose names match a pattern, one level down.
int CountSubKeys(const MBString& inKey, const char* inPattern) {
  std::vector<ScanRecord> found;
  ScanRegistryKey(kRegistryLocalMachine, inKey, MBString(inPattern), MBString(), Variant(), found, 1, kRegistryView32);
  return static_cast<int>(found.size());
}

Variant RegistryTree(int inScope, const char* inKey) {
  Variant tree;
  RegistryReadValue(inScope, MBString(inKey), tree, kRegistryView32);
  return tree;
}

std::string RegistryText(int inScope, const std::string& inPath) {
  return RegistryGetString(inScope, MBString(inPath), true, kRegistryView32);
}

// The default value of an in-process server's key under HKCR\CLSID.
std::string ServerFile(const char* inClsid) {
  return RegistryText(4, std::string("CLSID\\") + inClsid + "\\InprocServer32\\");
}

std::string FileVersionText(const std::string& inFile) {
  return GetVersionInfoString(MBString(inFile), MBString("FileVersion"));
}

// "YYYYMMDD hh:mm:ss" of the file's last write, in local time; empty when it cannot be read.
std::string LastWriteStamp(const std::string& inFile) {
  struct stat info;
  if (stat(platform::fs::ToNativePath(inFile).c_str(), &info) != 0) return std::string();
  std::tm local;
  if (!localtime_r(&info.st_mtime, &local)) return std::string();
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

struct Application {
  const char* mName;
  const char* mProductKey;
};

const Application kApplications[] = {
    {"Caprane Broadcaster", kPartnerBroadcasterProductCode},
    {"Caprane Playvane", kPartnerPlayvaneProductCode},
    {"Ostrivo Telvix", kPartnerTelvixProductCode},
    {"RealSense DCM Service", "{EA66632B-ABAB-4AA9-9397-A947FB37FE08}"},
    {"RealSense SDK Runtime Core", "{AD1C5601-1C83-41CB-A670-7F02C1D0E72A}"},
    {"Skype", "{24991BA0-F0EE-44AD-9CC8-5EC50AECF6B7}"},
    {"Google Earth", "{4D2A6330-2F8B-11E3-9C40-B8AC6F97B88E}"},
    {"CyberLink YouCam 6", "{A9CEDD6E-4792-493e-BB35-D86D2E188A5A}"},
    {"ooVoo", "{FAA7F8FF-3C05-4A61-8F14-D8A6E9ED6623}"},
    {"Youyue", "Youyue"},
};

struct WmiQuerySpec {
  const char* mName;
  const char* mClass;  // null: the monitors' connections
  bool mFirstOnly;
};

const WmiQuerySpec kWmiQueries[SystemChecker::kWmiQueryCount] = {
    {"BIOS", "Win32_BIOS", true},
    {"CDROMs", "Win32_CDROMDrive", false},
    {"ComputerSystem", "Win32_ComputerSystem", true},
    {"Processors", "Win32_Processor", false},
    {"VideoControllers", "Win32_VideoController", false},
    {"SoundDevices", "Win32_SoundDevice", false},
    {"NetworkAdapters", "Win32_NetworkAdapter", false},
    {"OperatingSystem", "Win32_OperatingSystem", true},
    {"MonitorConnectionParams", nullptr, false},
};

}  // namespace

SystemChecker::SystemChecker(bool inRecord, bool inKeep)
    : mRecord(inRecord), mReport(Variant::kStringMap), mKeep(inKeep) {}

SystemChecker::~SystemChecker() = default;

Variant SystemChecker::GetStatusReport() const { return MakeStatusReport(mStatus); }

void SystemChecker::Record(const char* inKey, const Variant& inNode) {
  if (mRecord) mReport[inKey] = inNode;
}

Variant SystemChecker::TestNode(const Variant* inDetails) const {
  Variant node(Variant::kStringMap);
  node["!Result"] = GetStatusReport();
  if (inDetails) node["Details"] = *inDetails;
  return node;
}

const Status& SystemChecker::EndTest() {
  ResetStatusUnlessKept(mStatus, mKeep);
  return mStatus;
}

const Status& SystemChecker::CheckOS(bool inStrict) {
  if (!mStatus.IsOK()) return mStatus;
  const WindowsVersion version;
  const int level = version.GetLevel();
  const int servicePack = version.GetServicePack();
  if (inStrict) {
    const bool passes = (level == 12 && servicePack > 3) || (level == 13 && servicePack > 1) || level > 13;
    mStatus.CheckSuccess(passes, ecCheckerOSMustBe2000SP4OrXPSP2OrGreater);
  } else {
    mStatus.CheckSuccess(level > 11, ecCheckerOSMustBe2000OrGreater);
  }
  Variant details(Variant::kStringMap);
  details["VersionName"] = version.GetDisplayName();
  Variant node = TestNode(&details);
  node["Params"]["Strict"] = inStrict;
  Record("OS", node);
  return EndTest();
}

int SystemChecker::GetScsiPortCount() { return CountSubKeys(MBString(kScsiKey), "Scsi Port *"); }

int SystemChecker::GetScsiTargetCount(int inPort) {
  return CountSubKeys(MBString(PortKey(inPort).ToUTF8() + "\\Scsi Bus 0"), "Target Id *");
}

MBString SystemChecker::GetScsiDeviceKey(int inPort, int inTarget) {
  return MBString(PortKey(inPort).ToUTF8() + "\\Scsi Bus 0\\Target Id " + std::to_string(inTarget) +
                  "\\Logical Unit Id 0");
}

std::string SystemChecker::GetScsiDeviceType(int inPort, int inTarget) {
  return RegistryText(kRegistryLocalMachine, GetScsiDeviceKey(inPort, inTarget).ToUTF8() + "\\Type");
}

std::string SystemChecker::GetScsiDeviceName(int inPort, int inTarget) {
  return RegistryText(kRegistryLocalMachine, GetScsiDeviceKey(inPort, inTarget).ToUTF8() + "\\Identifier");
}

bool SystemChecker::GetScsiDeviceDMA(int inPort, int inTarget) {
  uint32_t mask = 0;
  uint32_t size = sizeof mask;
  if (!RegistryQueryValue(PortKey(inPort), MBString("DMAEnabled"), kRegistryLocalMachine, &mask, size, false, true,
                          kRegistryView32) ||
      size != sizeof mask)
    mask = 0;
  return inTarget >= 0 && inTarget < 32 && (mask >> inTarget) & 1u;
}

int SystemChecker::DriveKindOf(const std::string& inType) {
  if (inType == "DiskPeripheral") return kHardDisk;
  if (inType == "CdRomPeripheral") return kCdRom;
  return kOtherDrive;
}

void SystemChecker::CheckDriveDMA(Status& ioStatus, int inKind, bool inKeep, bool inRecord, Variant& ioReport,
                                  const char* inKey, uint32_t inCode) {
  Variant details(Variant::kStringMap);
  bool allEnabled = true;
  const int ports = GetScsiPortCount();
  for (int port = 0; port < ports; ++port) {
    Variant& portNode = details["Port " + std::to_string(port)];
    portNode = Variant(Variant::kStringMap);
    const int targets = GetScsiTargetCount(port);
    for (int target = 0; target < targets; ++target) {
      const std::string type = GetScsiDeviceType(port, target);
      const bool dma = GetScsiDeviceDMA(port, target);
      // The test stops at the first drive of its kind without DMA; the listing goes on.
      if (allEnabled && (inKind == kAnyDrive || DriveKindOf(type) == inKind) && !dma) allEnabled = false;
      Variant& device = portNode["Device " + std::to_string(target)];
      device["Type"] = type;
      device["Name"] = GetScsiDeviceName(port, target);
      device["DMA"] = dma ? "Enabled" : "Disabled";
    }
  }
  ioStatus.CheckSuccess(allEnabled, inCode);
  details["HARDWARE-DEVICEMAP-Scsi"] = RegistryTree(kRegistryLocalMachine, "HARDWARE\\DEVICEMAP\\Scsi\\");
  if (inRecord) {
    Variant& node = ioReport[inKey];
    node = Variant(Variant::kStringMap);
    node["!Result"] = MakeStatusReport(ioStatus);
    node["Details"] = details;
  }
  ResetStatusUnlessKept(ioStatus, inKeep);
}

const Status& SystemChecker::CheckDMAHardDisk() {
  Status own;
  CheckDriveDMA(own, kHardDisk, mKeep, mRecord, mReport, "DMAHardDisk", ecCheckerDMAHardDisk);
  mStatus.UpdateStatus(own);
  return mStatus;
}

const Status& SystemChecker::CheckDMACDROM() {
  Status own;
  CheckDriveDMA(own, kCdRom, mKeep, mRecord, mReport, "DMACDROM", ecCheckerDMACDROM);
  mStatus.UpdateStatus(own);
  return mStatus;
}

const Status& SystemChecker::ListMonitors() {
  const MultiMonitor monitors;
  Variant details(Variant::kStringMap);
  monitors.ToReport(details["Adapters"]);
  details["ConnectedMonitors"] = ListDisplayMonitors();
  Variant node(Variant::kStringMap);
  node["!Result"] = "N/A";
  node["Details"] = details;
  Record("Monitors", node);
  return mStatus;
}

namespace {

// The installed runtime's four numbers as the platform reports them; all zeros (level 0,
// "DirectX 0.0") when it has none.
DirectXVersion InstalledDirectX() {
  DirectXVersion installed;
  platform::gl::DirectXRuntimeVersion runtime;
  if (platform::gl::GetDirectXRuntimeVersion(runtime)) {
    installed.mMajor = runtime.mMajor;
    installed.mMinor = runtime.mMinor;
    installed.mSub = runtime.mSub;
    installed.mBuild = runtime.mBuild;
  }
  installed.Classify();
  return installed;
}

DirectXVersion Level(int inLevel) {
  DirectXVersion version;
  version.SetLevel(inLevel);
  return version;
}

Variant DirectXDetails(const DirectXVersion& inVersion) {
  Variant details(Variant::kStringMap);
  details["VersionName"] = inVersion.GetName();
  details["VersionNumbers"] = inVersion.GetNumbers();
  return details;
}

}  // namespace

const Status& SystemChecker::CheckDirectX() {
  if (!mStatus.IsOK()) return mStatus;
  const DirectXVersion installed = InstalledDirectX();
  mStatus.CheckSuccess(!DirectXVersion::IsOlderThan(installed, Level(9)), ecCheckerDX);
  const Variant details = DirectXDetails(installed);
  Record("DX", TestNode(&details));
  return EndTest();
}

const Status& SystemChecker::CheckDirectXForDVDMenus() {
  if (!mStatus.IsOK()) return mStatus;
  const DirectXVersion installed = InstalledDirectX();
  const bool passes = DirectXVersion::IsSame(installed, Level(6)) || DirectXVersion::IsSame(installed, Level(10)) ||
                      !DirectXVersion::IsOlderThan(installed, Level(13));
  mStatus.CheckSuccess(passes, ecCheckerDXForDVDMenus);
  const Variant details = DirectXDetails(installed);
  Record("DXForDVDMenus", TestNode(&details));
  return EndTest();
}

const Status& SystemChecker::CheckElecardFilters() {
  if (!mStatus.IsOK()) return mStatus;
  const std::string decoder = ServerFile("{F50B3F13-19C4-11CF-AA9A-02608C9BABA2}");
  const std::string demultiplexer = ServerFile("{731B8592-4001-46D4-B1A5-33EC792B4501}");
  int d[4];
  int m[4];
  GetFileVersionNumbers(MBString(decoder), d[0], d[1], d[2], d[3]);
  GetFileVersionNumbers(MBString(demultiplexer), m[0], m[1], m[2], m[3]);
  const bool passes = d[0] == 2 && d[1] == 0 && d[2] == 0 && d[3] == 2525 && m[0] == 2 && m[1] == 0 && m[2] == 84 &&
                      m[3] == 30429;
  mStatus.CheckSuccess(passes, ecCheckerDSFilterElecard);
  Variant details(Variant::kStringMap);
  details["DecoderFilename"] = decoder;
  details["DecoderVersion"] = FileVersionText(decoder);
  details["DemultiplexerFilename"] = demultiplexer;
  details["DemultiplexerVersion"] = FileVersionText(demultiplexer);
  Record("DSFilterElecard", TestNode(&details));
  return EndTest();
}

const Status& SystemChecker::CheckWinDVDFilter() {
  if (!mStatus.IsOK()) return mStatus;
  const std::string file = ServerFile("{0246CA20-776D-11D2-8010-00104B9B8592}");
  int major = 0, minor = 0, build = 0, revision = 0;
  GetFileVersionNumbers(MBString(file), major, minor, build, revision);
  mStatus.CheckSuccess(major > 3, ecCheckerDSFilterWinDVD);
  Variant details(Variant::kStringMap);
  details["Filename"] = file;
  details["Version"] = FileVersionText(file);
  Record("DSFilterWinDVD", TestNode(&details));
  return EndTest();
}

const Status& SystemChecker::CheckNetworkCard() {
  if (!mStatus.IsOK()) return mStatus;
  std::vector<std::string> adapters;
  GetNetworkAdapters(adapters);
  Variant dashed(Variant::kArray);
  Variant coloned(Variant::kArray);
  for (const std::string& adapter : adapters) {
    ByteBuffer address;
    if (!GetNetworkAdapterInfo(adapter, address)) continue;
    if (address.GetSize() != 6) continue;
    std::string withDash;
    std::string withColon;
    for (uint32_t i = 0; i < 6; ++i) {
      char pair[3];
      std::snprintf(pair, sizeof pair, "%02x", address.GetData()[i]);
      if (i) {
        withDash += '-';
        withColon += ':';
      }
      withDash += pair;
      withColon += pair;
    }
    dashed[dashed.GetCount()] = withDash;
    coloned[coloned.GetCount()] = withColon;
  }
  mStatus.CheckSuccess(dashed.GetCount() > 0, ecCheckerNetworkCard);
  Variant details(Variant::kStringMap);
  details["PhysicalAddresses"] = dashed;
  details["PhysicalAddressesWithColon"] = coloned;
  Record("NetworkCard", TestNode(&details));
  return EndTest();
}

Variant SystemChecker::ScanFolderVersions(const MBString& inFolder) {
  Variant entries(Variant::kStringMap);
  if (!DirectoryExists(inFolder)) return entries;
  std::string folder = inFolder.ToUTF8();
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
  std::vector<platform::fs::FindEntry> found;
  if (!platform::fs::FindFiles(folder + "*.*", found)) return entries;
  for (const auto& entry : found) {
    if (entry.name == "." || entry.name == "..") continue;
    const std::string path = folder + entry.name;
    if (entry.isDirectory) {
      // A linked folder is listed but not entered: a link back up the tree would never end.
      struct stat link;
      const bool linked = lstat(platform::fs::ToNativePath(path).c_str(), &link) == 0 && S_ISLNK(link.st_mode);
      entries[entry.name] = linked ? Variant(Variant::kStringMap) : ScanFolderVersions(MBString(path));
    } else {
      std::string version = FileVersionText(path);
      if (version.empty()) version = LastWriteStamp(path);
      entries[entry.name] = version;
    }
  }
  return entries;
}

const Status& SystemChecker::ListVekFiles() {
  std::set<std::string> candidates;
  candidates.insert(RegistryText(kRegistryLocalMachine, "SOFTWARE\\Vek\\InstallCommon"));
  candidates.insert(RegistryText(kRegistryLocalMachine, "SOFTWARE\\Vek\\InstallApps"));
  candidates.insert(RegistryText(kRegistryLocalMachine, "SOFTWARE\\Vek\\LumoraControlPanel\\PATH"));
  for (const int csidl : {platform::fs::CSIDL_COMMON_APPDATA, platform::fs::CSIDL_PROGRAM_FILES,
                          platform::fs::CSIDL_PROGRAM_FILES_COMMON})
    candidates.insert((GetSpecialFolder(csidl) + MBString("Vek")).ToUTF8());
  candidates.insert("C:\\Vek");

  // Compared lower-cased, but reached through the text as given: folder names keep their case
  // here. The first spelling in set order stands for its comparable text.
  std::map<std::string, std::string> comparable;
  for (const std::string& candidate : candidates)
    comparable.emplace(MakeComparablePath(MBString(candidate)).ToUTF8(), candidate);

  for (auto it = comparable.begin(); it != comparable.end();) {
    bool drop = it->first.empty() || !DirectoryExists(MBString(it->second));
    for (const auto& other : comparable) {
      if (drop) break;
      if (other.first != it->first && it->first.find(other.first) != std::string::npos) drop = true;
    }
    it = drop ? comparable.erase(it) : std::next(it);
  }

  Variant details(Variant::kStringMap);
  for (const auto& [key, folder] : comparable) details[key] = ScanFolderVersions(MBString(folder));
  Variant node(Variant::kStringMap);
  node["!Result"] = "N/A";
  node["Details"] = details;
  Record("VekFiles", node);
  return mStatus;
}

const Status& SystemChecker::ListVekRegistry() {
  Variant details(Variant::kStringMap);
  details["HKLM\\Software\\Vek"] = RegistryTree(kRegistryLocalMachine, "SOFTWARE\\Vek\\");
  details["HKCU\\Software\\Vek"] = RegistryTree(kRegistryCurrentUser, "SOFTWARE\\Vek\\");
  Variant node(Variant::kStringMap);
  node["!Result"] = "N/A";
  node["Details"] = details;
  Record("VekRegistry", node);
  return mStatus;
}

const Status& SystemChecker::ListApplications() {
  Variant details(Variant::kStringMap);
  for (const Application& application : kApplications) {
    const std::string path =
        std::string("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + application.mProductKey +
        "\\DisplayVersion";
    details[application.mName] = RegistryRead(kRegistryLocalMachine, MBString(path), kRegistryView32);
  }
  Variant node(Variant::kStringMap);
  node["!Result"] = "N/A";
  node["Details"] = details;
  Record("Apps", node);
  return mStatus;
}

const Status& SystemChecker::CheckResourceDll() {
  if (!mStatus.IsOK()) return mStatus;
  static constexpr char kPath[] = "Software\\Vek\\Dlls\\VekResource";
  const std::string file = RegistryText(kRegistryLocalMachine, kPath);
  if (file.empty()) {
    mStatus.CheckSuccess(false, ecStatusResourceDllRegKeyNotFound, Variant("KEY", Variant(kPath)));
  } else {
    LibraryLoader loader;
    loader.Load(MBString(file));
    mStatus.UpdateStatus(loader.GetStatus());
    if (!mStatus.IsOK()) {
      mStatus.Reset();
      mStatus.SetError(ecStatusResourceDllNotFound);
    } else {
      mStatus.CheckSuccess(loader.GetFunction("ShowErrorMessage") != nullptr,
                           ecStatusResourceDllHasNoShowErrorMessage);
    }
  }
  Variant details(Variant::kStringMap);
  details["HKLM\\Software\\Vek\\Dlls"] = RegistryTree(kRegistryLocalMachine, "Software\\Vek\\Dlls\\");
  details["Filename"] = file;
  Record("ResourceDll", TestNode(&details));
  return EndTest();
}

const char* SystemChecker::WmiQueryName(int inIndex) {
  return inIndex >= 0 && inIndex < kWmiQueryCount ? kWmiQueries[inIndex].mName : nullptr;
}

Variant SystemChecker::QueryWmiObjects(int inIndex) {
  if (inIndex < 0 || inIndex >= kWmiQueryCount) return Variant::GetInvalid();
  const WmiQuerySpec& query = kWmiQueries[inIndex];
  if (!query.mClass) return QueryMonitorConnections();
  const Variant all = WmiQueryCimV2(MBString(query.mClass));
  if (!query.mFirstOnly) return all;
  return all.GetType() == Variant::kArray && all.GetCount() > 0 ? all[0] : Variant::GetInvalid();
}

const Status& SystemChecker::ListWmiObjects() {
  if (!mStatus.IsOK()) return mStatus;
  Variant details(Variant::kStringMap);
  for (int index = 0; index < kWmiQueryCount; ++index) details[WmiQueryName(index)] = QueryWmiObjects(index);
  Record("WMI", TestNode(&details));
  return EndTest();
}

}  // namespace vek
