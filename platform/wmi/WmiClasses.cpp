#include "platform/wmi/WmiClasses.h"

#include "platform/sysinfo/Hardware.h"
#include "platform/wmi/Wbem.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

namespace platform::wmi {

namespace hw = platform::sysinfo;

namespace {

struct PropertySpec {
  const char* mName;
  int32_t mType;
};

struct ClassSpec {
  WmiClassInfo mInfo;
  std::vector<PropertySpec> mProperties;
  std::vector<std::map<std::string, WmiValue>> (*mCollect)();
};

// Values of one instance by property name, before they are put into the class's order.
using Values = std::map<std::string, WmiValue>;

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string Upper(std::string inText) {
  for (char& c : inText) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return inText;
}

WmiValue Text(const std::optional<std::string>& inText) {
  if (!inText) return std::monostate();
  return *inText;
}

std::string Hex4(uint32_t inValue) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", inValue & 0xFFFF);
  return text;
}

// Lines "key: value" of /proc files.
std::map<std::string, std::string> ReadFields(const std::string& inText, char inSeparator) {
  std::map<std::string, std::string> fields;
  std::istringstream lines(inText);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t at = line.find(inSeparator);
    if (at == std::string::npos) continue;
    auto trim = [](std::string s) {
      const size_t first = s.find_first_not_of(" \t\"");
      const size_t last = s.find_last_not_of(" \t\"");
      return first == std::string::npos ? std::string() : s.substr(first, last - first + 1);
    };
    fields.emplace(trim(line.substr(0, at)), trim(line.substr(at + 1)));
  }
  return fields;
}

std::optional<std::string> MemoryBytes(const char* inField, uint64_t inScale) {
  const std::map<std::string, std::string> info = ReadFields(hw::ReadHardwareText("/proc/meminfo").value_or(""), ':');
  const auto found = info.find(inField);
  if (found == info.end()) return std::nullopt;
  const unsigned long long kb = std::strtoull(found->second.c_str(), nullptr, 10);
  return std::to_string(kb * 1024 / inScale);
}

std::optional<std::string> HostName() {
  std::optional<std::string> name = hw::ReadHardwareText("/proc/sys/kernel/hostname");
  if (!name || name->empty()) return std::nullopt;
  return Upper(name->substr(0, name->find('.')));
}

// pci.ids: vendors at the start of a line, their devices indented by one tab.
struct PciNames {
  std::string mVendor;
  std::string mDevice;
};

PciNames LookUpPciNames(uint32_t inVendor, uint32_t inDevice) {
  PciNames names;
  const std::optional<std::string> table = hw::ReadHardwareText("/usr/share/misc/pci.ids");
  if (!table) return names;
  const std::string vendor = Hex4(inVendor);
  const std::string device = Hex4(inDevice);
  std::istringstream lines(*table);
  std::string line;
  bool inVendorBlock = false;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] != '\t') {
      if (inVendorBlock) break;
      if (line.compare(0, 4, vendor) == 0 && line.size() > 6) {
        names.mVendor = line.substr(6);
        inVendorBlock = true;
      }
    } else if (inVendorBlock && line.size() > 7 && line[1] != '\t' && line.compare(1, 4, device) == 0) {
      names.mDevice = line.substr(7);
    }
  }
  return names;
}

std::string InstancePart(std::string inText) {
  for (char& c : inText) {
    if (c == ':' || c == '.' || c == '-') c = '&';
  }
  return Upper(inText);
}

std::vector<Values> CollectBios() {
  const std::string dmi = "/sys/class/dmi/id/";
  const std::optional<std::string> vendor = hw::ReadHardwareText(dmi + "bios_vendor");
  const std::optional<std::string> version = hw::ReadHardwareText(dmi + "bios_version");
  const std::optional<std::string> date = hw::ReadHardwareText(dmi + "bios_date");
  if (!vendor && !version) return {};
  Values values;
  values["Manufacturer"] = Text(vendor);
  values["Name"] = Text(version);
  values["SMBIOSBIOSVersion"] = Text(version);
  if (vendor && version) values["Version"] = *vendor + " - " + *version;
  unsigned month = 0, day = 0, year = 0;
  if (date && std::sscanf(date->c_str(), "%u/%u/%u", &month, &day, &year) == 3) {
    char text[32];
    std::snprintf(text, sizeof text, "%04u%02u%02u000000.000000+000", year, month, day);
    values["ReleaseDate"] = std::string(text);
  }
  values["SerialNumber"] = Text(hw::ReadHardwareText(dmi + "product_serial"));
  values["Status"] = std::string("OK");
  return {values};
}

struct CpuPackage {
  std::map<std::string, std::string> mFirst;
  int mLogical = 0;
  std::string mFirstCpu;
};

std::vector<CpuPackage> ReadCpuPackages() {
  std::vector<CpuPackage> packages;
  std::map<std::string, size_t> byId;
  std::istringstream blocks(hw::ReadHardwareText("/proc/cpuinfo").value_or(""));
  std::string line, block;
  auto flush = [&]() {
    const std::map<std::string, std::string> fields = ReadFields(block, ':');
    block.clear();
    if (!fields.count("processor")) return;
    const auto id = fields.find("physical id");
    const std::string key = id == fields.end() ? "0" : id->second;
    auto [at, added] = byId.emplace(key, packages.size());
    if (added) packages.push_back(CpuPackage{fields, 0, fields.at("processor")});
    ++packages[at->second].mLogical;
  };
  while (std::getline(blocks, line)) {
    if (line.find_first_not_of(" \t") == std::string::npos) {
      flush();
    } else {
      block += line + '\n';
    }
  }
  flush();
  return packages;
}

std::vector<Values> CollectComputerSystem() {
  Values values;
  const std::string dmi = "/sys/class/dmi/id/";
  values["Name"] = Text(HostName());
  values["Manufacturer"] = Text(hw::ReadHardwareText(dmi + "sys_vendor"));
  values["Model"] = Text(hw::ReadHardwareText(dmi + "product_name"));
  const std::optional<std::string> arch = hw::ReadHardwareText("/proc/sys/kernel/arch");
  if (arch) values["SystemType"] = *arch == "x86_64" ? std::string("x64-based PC") : *arch + "-based PC";
  values["TotalPhysicalMemory"] = Text(MemoryBytes("MemTotal", 1));
  const std::vector<CpuPackage> packages = ReadCpuPackages();
  if (!packages.empty()) {
    int logical = 0;
    for (const CpuPackage& package : packages) logical += package.mLogical;
    values["NumberOfProcessors"] = static_cast<int32_t>(packages.size());
    values["NumberOfLogicalProcessors"] = static_cast<int32_t>(logical);
  }
  values["Status"] = std::string("OK");
  return {values};
}

std::vector<Values> CollectProcessors() {
  std::vector<Values> list;
  const std::vector<CpuPackage> packages = ReadCpuPackages();
  for (size_t i = 0; i < packages.size(); ++i) {
    const CpuPackage& package = packages[i];
    auto field = [&](const char* inName) -> std::optional<std::string> {
      const auto found = package.mFirst.find(inName);
      if (found == package.mFirst.end()) return std::nullopt;
      return found->second;
    };
    Values values;
    values["DeviceID"] = "CPU" + std::to_string(i);
    values["Name"] = Text(field("model name"));
    values["Manufacturer"] = Text(field("vendor_id"));
    values["NumberOfLogicalProcessors"] = static_cast<int32_t>(package.mLogical);
    const std::optional<std::string> cores = field("cpu cores");
    values["NumberOfCores"] = cores ? static_cast<int32_t>(std::atoi(cores->c_str())) : static_cast<int32_t>(package.mLogical);
    std::optional<int32_t> current;
    if (const std::optional<std::string> mhz = field("cpu MHz")) current = static_cast<int32_t>(std::atof(mhz->c_str()) + 0.5);
    if (current) values["CurrentClockSpeed"] = *current;
    const std::optional<std::string> maxKHz = hw::ReadHardwareText("/sys/devices/system/cpu/cpu" + package.mFirstCpu +
                                                                   "/cpufreq/cpuinfo_max_freq");
    if (maxKHz) {
      values["MaxClockSpeed"] = static_cast<int32_t>(std::atoll(maxKHz->c_str()) / 1000);
    } else if (current) {
      values["MaxClockSpeed"] = *current;
    }
    values["Status"] = std::string("OK");
    list.push_back(values);
  }
  return list;
}

std::optional<std::string> PnpIdOfDevice(const std::string& inFolder) {
  if (std::optional<hw::PciDevice> pci = hw::ReadPciDevice(inFolder)) {
    return hw::PciHardwareId(*pci) + "\\" + InstancePart(pci->mAddress);
  }
  return std::nullopt;
}

std::vector<Values> CollectVideoControllers() {
  std::vector<Values> list;
  const std::vector<hw::DrmConnector> connectors = hw::ListDrmConnectors();
  int number = 1;
  for (const hw::DrmCard& card : hw::ListDrmCards()) {
    Values values;
    values["DeviceID"] = "VideoController" + std::to_string(number++);
    std::string name = card.mDriver;
    if (card.mPci) {
      const PciNames names = LookUpPciNames(card.mPci->mVendor, card.mPci->mDevice);
      if (!names.mDevice.empty()) name = names.mDevice;
      if (!names.mVendor.empty()) values["AdapterCompatibility"] = names.mVendor;
      values["PNPDeviceID"] = hw::PciHardwareId(*card.mPci) + "\\" + InstancePart(card.mPci->mAddress);
    }
    if (name.empty()) name = card.mName;
    values["Name"] = name;
    values["Caption"] = name;
    values["VideoProcessor"] = name;
    if (!card.mDriver.empty()) {
      values["InstalledDisplayDrivers"] = card.mDriver;
      std::optional<std::string> version = hw::ReadHardwareText("/sys/module/" + card.mDriver + "/version");
      if (!version) version = hw::ReadHardwareText("/proc/sys/kernel/osrelease");
      values["DriverVersion"] = Text(version);
    }
    for (const hw::DrmConnector& connector : connectors) {
      unsigned width = 0, height = 0;
      if (connector.mCard == card.mName && connector.mConnected &&
          std::sscanf(connector.mFirstMode.c_str(), "%ux%u", &width, &height) == 2) {
        values["CurrentHorizontalResolution"] = static_cast<int32_t>(width);
        values["CurrentVerticalResolution"] = static_cast<int32_t>(height);
        break;
      }
    }
    values["Status"] = std::string("OK");
    list.push_back(values);
  }
  return list;
}

std::vector<Values> CollectSoundDevices() {
  // " 0 [PCH            ]: HDA-Intel - HDA Intel PCH" and an indented second line per card.
  std::vector<Values> list;
  std::istringstream lines(hw::ReadHardwareText("/proc/asound/cards").value_or(""));
  std::string line;
  while (std::getline(lines, line)) {
    unsigned card = 0;
    char id[64] = {};
    int used = 0;
    if (std::sscanf(line.c_str(), " %u [%63[^]]]: %n", &card, id, &used) < 2 || used == 0) continue;
    const std::string rest = line.substr(static_cast<size_t>(used));
    const size_t dash = rest.find(" - ");
    const std::string driver = rest.substr(0, dash);
    const std::string name = dash == std::string::npos ? rest : rest.substr(dash + 3);
    Values values;
    const std::string device = "/sys/class/sound/card" + std::to_string(card) + "/device";
    values["DeviceID"] = PnpIdOfDevice(device).value_or("SOUND\\CARD" + std::to_string(card));
    values["PNPDeviceID"] = values["DeviceID"];
    values["Name"] = name;
    values["Caption"] = name;
    values["ProductName"] = name;
    values["Manufacturer"] = driver;
    values["Status"] = std::string("OK");
    values["StatusInfo"] = int32_t{3};
    list.push_back(values);
  }
  return list;
}

std::vector<Values> CollectNetworkAdapters() {
  std::vector<Values> list;
  int index = 0;
  for (const hw::NetworkInterface& net : hw::ListNetworkInterfaces()) {
    if (net.mType == 772) continue;  // loopback
    Values values;
    values["DeviceID"] = std::to_string(index);
    values["Index"] = static_cast<int32_t>(index);
    ++index;
    values["InterfaceIndex"] = static_cast<int32_t>(net.mIndex);
    values["Name"] = net.mName;
    values["ProductName"] = net.mName;
    values["NetConnectionID"] = net.mName;
    uint8_t bytes[6];
    if (hw::ParseHardwareAddress(net.mAddress, bytes)) values["MACAddress"] = Upper(net.mAddress);
    // Wireless links show Ethernet framing too, as Windows reports them.
    if (net.mType == 1) values["AdapterType"] = std::string("Ethernet 802.3");
    values["PhysicalAdapter"] = net.mPhysical;
    values["NetEnabled"] = net.mOperState == "up";
    if (net.mSpeed) values["Speed"] = std::to_string(static_cast<uint64_t>(*net.mSpeed) * 1000000);
    if (!net.mDriver.empty()) values["ServiceName"] = net.mDriver;
    if (net.mPhysical) {
      if (std::optional<std::string> pnp = PnpIdOfDevice("/sys/class/net/" + net.mName + "/device")) {
        values["PNPDeviceID"] = *pnp;
      }
    }
    list.push_back(values);
  }
  return list;
}

std::vector<Values> CollectOperatingSystem() {
  const std::optional<std::string> release = hw::ReadHardwareText("/etc/os-release");
  const std::optional<std::string> kernel = hw::ReadHardwareText("/proc/sys/kernel/osrelease");
  if (!release && !kernel) return {};
  const std::map<std::string, std::string> fields = ReadFields(release.value_or(""), '=');
  auto field = [&](const char* inName) -> std::optional<std::string> {
    const auto found = fields.find(inName);
    if (found == fields.end()) return std::nullopt;
    return found->second;
  };
  Values values;
  std::optional<std::string> caption = field("PRETTY_NAME");
  if (!caption) caption = field("NAME");
  values["Caption"] = Text(caption);
  values["Name"] = Text(caption);
  values["Manufacturer"] = Text(field("NAME"));
  values["Version"] = Text(kernel);
  std::optional<std::string> build = field("BUILD_ID");
  if (!build) build = field("VERSION_ID");
  values["BuildNumber"] = Text(build);
  if (const std::optional<std::string> arch = hw::ReadHardwareText("/proc/sys/kernel/arch")) {
    const bool wide = arch->find("64") != std::string::npos || *arch == "s390x";
    values["OSArchitecture"] = std::string(wide ? "64-bit" : "32-bit");
  }
  values["CSName"] = Text(HostName());
  values["TotalVisibleMemorySize"] = Text(MemoryBytes("MemTotal", 1024));
  values["FreePhysicalMemory"] = Text(MemoryBytes("MemAvailable", 1024));
  values["Status"] = std::string("OK");
  return {values};
}

std::vector<Values> CollectCdromDrives() {
  std::vector<Values> list;
  for (const hw::ScsiDevice& device : hw::ListScsiDevices()) {
    if (device.mType != 5) continue;
    char instance[64];
    std::snprintf(instance, sizeof instance, "%u&%u&%u&%u", device.mHost, device.mChannel, device.mTarget, device.mLun);
    auto part = [](std::string inText) {
      for (char& c : inText) {
        if (c == ' ') c = '_';
      }
      return Upper(inText);
    };
    Values values;
    values["DeviceID"] = "SCSI\\CDROM&VEN_" + part(device.mVendor) + "&PROD_" + part(device.mModel) + "\\" + instance;
    values["PNPDeviceID"] = values["DeviceID"];
    const std::string name = device.mVendor.empty() ? device.mModel : device.mVendor + " " + device.mModel;
    values["Name"] = name;
    values["Caption"] = name;
    values["Manufacturer"] = Text(device.mVendor.empty() ? std::nullopt : std::optional<std::string>(device.mVendor));
    values["MediaType"] = std::string("CD-ROM");
    char scsiName[64];
    std::snprintf(scsiName, sizeof scsiName, "%u:%u:%u:%u", device.mHost, device.mChannel, device.mTarget, device.mLun);
    const std::vector<std::string> blocks = hw::ListHardwareFolder(std::string("/sys/bus/scsi/devices/") + scsiName + "/block");
    if (!blocks.empty()) {
      values["Drive"] = "/dev/" + blocks.front();
      values["Id"] = "/dev/" + blocks.front();
    }
    values["Status"] = std::string("OK");
    list.push_back(values);
  }
  return list;
}

std::vector<Values> CollectPnpEntities() {
  std::vector<Values> list;
  auto add = [&list](const std::string& inId, const std::string& inName, const std::string& inMaker,
                     const std::string& inService) {
    Values values;
    values["DeviceID"] = inId;
    values["PNPDeviceID"] = inId;
    values["Name"] = inName;
    values["Caption"] = inName;
    if (!inMaker.empty()) values["Manufacturer"] = inMaker;
    if (!inService.empty()) values["Service"] = inService;
    values["Status"] = std::string("OK");
    values["ConfigManagerErrorCode"] = int32_t{0};
    list.push_back(values);
  };
  for (const hw::PciDevice& pci : hw::ListPciDevices()) {
    const PciNames names = LookUpPciNames(pci.mVendor, pci.mDevice);
    const std::string id = hw::PciHardwareId(pci);
    add(id + "\\" + InstancePart(pci.mAddress), names.mDevice.empty() ? id : names.mDevice, names.mVendor, pci.mDriver);
  }
  for (const hw::UsbDevice& usb : hw::ListUsbDevices()) {
    const std::string instance = usb.mSerial.empty() ? InstancePart(usb.mSysName) : usb.mSerial;
    const std::string name = usb.mProductName.empty() ? hw::UsbHardwareId(usb) : usb.mProductName;
    add(hw::UsbHardwareId(usb) + "\\" + instance, name, usb.mManufacturer,
        usb.mInterfaces.size() > 1 ? "usbccgp" : (usb.mInterfaces.empty() ? "" : usb.mInterfaces[0].mDriver));
    if (usb.mInterfaces.size() < 2) continue;  // only composite devices have interface nodes
    for (const hw::UsbInterface& usbInterface : usb.mInterfaces) {
      add(hw::UsbInterfaceId(usb, usbInterface) + "\\" + InstancePart(usb.mSysName) + "&" +
              std::to_string(usbInterface.mNumber),
          name, usb.mManufacturer, usbInterface.mDriver);
    }
  }
  return list;
}

std::vector<Values> CollectMonitorConnections() {
  std::vector<Values> list;
  for (const hw::DrmConnector& connector : hw::ListDrmConnectors()) {
    if (!connector.mConnected) continue;
    hw::EdidFacts edid;
    const std::string monitor = hw::DecodeEdid(connector.mEdid.data(), connector.mEdid.size(), edid)
                                    ? hw::MonitorPnpId(edid)
                                    : std::string("Default_Monitor");
    Values values;
    values["InstanceName"] = "DISPLAY\\" + monitor + "\\" + Upper(connector.mCard + "&" + connector.mName) + "_0";
    values["Active"] = connector.mEnabled;
    values["VideoOutputTechnology"] = VideoOutputTechnologyOfConnector(connector.mKind);
    list.push_back(values);
  }
  return list;
}

const std::vector<ClassSpec>& Classes() {
  static const std::vector<ClassSpec> kClasses = {
      {{"ROOT\\CIMV2", "Win32_BIOS", "Name"},
       {{"Manufacturer", CIM_STRING}, {"Name", CIM_STRING}, {"ReleaseDate", CIM_STRING}, {"SerialNumber", CIM_STRING},
        {"SMBIOSBIOSVersion", CIM_STRING}, {"Status", CIM_STRING}, {"Version", CIM_STRING}},
       CollectBios},
      {{"ROOT\\CIMV2", "Win32_ComputerSystem", "Name"},
       {{"Manufacturer", CIM_STRING}, {"Model", CIM_STRING}, {"Name", CIM_STRING},
        {"NumberOfLogicalProcessors", CIM_UINT32}, {"NumberOfProcessors", CIM_UINT32}, {"Status", CIM_STRING},
        {"SystemType", CIM_STRING}, {"TotalPhysicalMemory", CIM_UINT64}},
       CollectComputerSystem},
      {{"ROOT\\CIMV2", "Win32_Processor", "DeviceID"},
       {{"CurrentClockSpeed", CIM_UINT32}, {"DeviceID", CIM_STRING}, {"Manufacturer", CIM_STRING},
        {"MaxClockSpeed", CIM_UINT32}, {"Name", CIM_STRING}, {"NumberOfCores", CIM_UINT32},
        {"NumberOfLogicalProcessors", CIM_UINT32}, {"Status", CIM_STRING}},
       CollectProcessors},
      {{"ROOT\\CIMV2", "Win32_VideoController", "DeviceID"},
       {{"AdapterCompatibility", CIM_STRING}, {"Caption", CIM_STRING}, {"CurrentHorizontalResolution", CIM_UINT32},
        {"CurrentVerticalResolution", CIM_UINT32}, {"DeviceID", CIM_STRING}, {"DriverVersion", CIM_STRING},
        {"InstalledDisplayDrivers", CIM_STRING}, {"Name", CIM_STRING}, {"PNPDeviceID", CIM_STRING},
        {"Status", CIM_STRING}, {"VideoProcessor", CIM_STRING}},
       CollectVideoControllers},
      {{"ROOT\\CIMV2", "Win32_SoundDevice", "DeviceID"},
       {{"Caption", CIM_STRING}, {"DeviceID", CIM_STRING}, {"Manufacturer", CIM_STRING}, {"Name", CIM_STRING},
        {"PNPDeviceID", CIM_STRING}, {"ProductName", CIM_STRING}, {"Status", CIM_STRING}, {"StatusInfo", CIM_SINT32}},
       CollectSoundDevices},
      {{"ROOT\\CIMV2", "Win32_NetworkAdapter", "DeviceID"},
       {{"AdapterType", CIM_STRING}, {"DeviceID", CIM_STRING}, {"Index", CIM_UINT32}, {"InterfaceIndex", CIM_UINT32},
        {"MACAddress", CIM_STRING}, {"Name", CIM_STRING}, {"NetConnectionID", CIM_STRING}, {"NetEnabled", CIM_BOOLEAN},
        {"PhysicalAdapter", CIM_BOOLEAN}, {"PNPDeviceID", CIM_STRING}, {"ProductName", CIM_STRING},
        {"ServiceName", CIM_STRING}, {"Speed", CIM_UINT64}},
       CollectNetworkAdapters},
      {{"ROOT\\CIMV2", "Win32_OperatingSystem", "Name"},
       {{"BuildNumber", CIM_STRING}, {"Caption", CIM_STRING}, {"CSName", CIM_STRING},
        {"FreePhysicalMemory", CIM_UINT64}, {"Manufacturer", CIM_STRING}, {"Name", CIM_STRING},
        {"OSArchitecture", CIM_STRING}, {"Status", CIM_STRING}, {"TotalVisibleMemorySize", CIM_UINT64},
        {"Version", CIM_STRING}},
       CollectOperatingSystem},
      {{"ROOT\\CIMV2", "Win32_CDROMDrive", "DeviceID"},
       {{"Caption", CIM_STRING}, {"DeviceID", CIM_STRING}, {"Drive", CIM_STRING}, {"Id", CIM_STRING},
        {"Manufacturer", CIM_STRING}, {"MediaType", CIM_STRING}, {"Name", CIM_STRING}, {"PNPDeviceID", CIM_STRING},
        {"Status", CIM_STRING}},
       CollectCdromDrives},
      {{"ROOT\\CIMV2", "Win32_PNPEntity", "DeviceID"},
       {{"Caption", CIM_STRING}, {"ConfigManagerErrorCode", CIM_UINT32}, {"DeviceID", CIM_STRING},
        {"Manufacturer", CIM_STRING}, {"Name", CIM_STRING}, {"PNPDeviceID", CIM_STRING}, {"Service", CIM_STRING},
        {"Status", CIM_STRING}},
       CollectPnpEntities},
      {{"ROOT\\WMI", "WmiMonitorConnectionParams", "InstanceName"},
       {{"Active", CIM_BOOLEAN}, {"InstanceName", CIM_STRING}, {"VideoOutputTechnology", CIM_UINT32}},
       CollectMonitorConnections},
  };
  return kClasses;
}

const ClassSpec* SpecOf(const WmiClassInfo& inClass) {
  for (const ClassSpec& spec : Classes()) {
    if (&spec.mInfo == &inClass) return &spec;
  }
  return nullptr;
}

}  // namespace

const WmiProperty* WmiInstance::Find(std::string_view inName) const {
  for (const WmiProperty& property : mProperties) {
    if (SameText(property.mName, inName)) return &property;
  }
  return nullptr;
}

std::optional<std::string> CanonicalNamespace(std::string_view inNamespace) {
  std::string text = Upper(std::string(inNamespace));
  for (const char* server : {"\\\\.\\", "\\\\LOCALHOST\\", "//./", "//LOCALHOST/"}) {
    if (text.compare(0, std::strlen(server), server) == 0) {
      text.erase(0, std::strlen(server));
      break;
    }
  }
  std::replace(text.begin(), text.end(), '/', '\\');
  if (text == "ROOT\\CIMV2" || text == "ROOT\\WMI") return text;
  return std::nullopt;
}

const WmiClassInfo* FindWmiClass(std::string_view inCanonicalNamespace, std::string_view inClass) {
  for (const ClassSpec& spec : Classes()) {
    if (inCanonicalNamespace == spec.mInfo.mNamespace && SameText(inClass, spec.mInfo.mName)) return &spec.mInfo;
  }
  return nullptr;
}

std::vector<std::pair<std::string, int32_t>> WmiClassProperties(const WmiClassInfo& inClass) {
  std::vector<std::pair<std::string, int32_t>> names;
  if (const ClassSpec* spec = SpecOf(inClass)) {
    for (const PropertySpec& property : spec->mProperties) names.emplace_back(property.mName, property.mType);
  }
  return names;
}

std::vector<WmiInstance> CollectWmiInstances(const WmiClassInfo& inClass) {
  std::vector<WmiInstance> instances;
  const ClassSpec* spec = SpecOf(inClass);
  if (!spec) return instances;
  for (const Values& values : spec->mCollect()) {
    WmiInstance instance;
    instance.mClass = inClass.mName;
    for (const PropertySpec& property : spec->mProperties) {
      const auto found = values.find(property.mName);
      instance.mProperties.push_back(
          WmiProperty{property.mName, property.mType, found == values.end() ? WmiValue() : found->second});
    }
    instances.push_back(std::move(instance));
  }
  return instances;
}

std::optional<std::string> WmiValueText(const WmiValue& inValue) {
  if (const int32_t* number = std::get_if<int32_t>(&inValue)) return std::to_string(*number);
  if (const bool* flag = std::get_if<bool>(&inValue)) return std::string(*flag ? "TRUE" : "FALSE");
  if (const std::string* text = std::get_if<std::string>(&inValue)) return *text;
  return std::nullopt;
}

std::string WmiRelativePath(const WmiClassInfo& inClass, const WmiInstance& inInstance) {
  std::string path = std::string(inClass.mName) + "." + inClass.mKey + "=\"";
  const WmiProperty* key = inInstance.Find(inClass.mKey);
  for (char c : key ? WmiValueText(key->mValue).value_or("") : std::string()) {
    if (c == '\\' || c == '"') path += '\\';
    path += c;
  }
  return path + "\"";
}

int32_t VideoOutputTechnologyOfConnector(std::string_view inKind) {
  static const std::pair<const char*, int32_t> kKinds[] = {
      {"VGA", 0},        {"SVIDEO", 1},     {"9PinDIN", 1},    {"Composite", 2}, {"Component", 3},
      {"DVI-I", 4},      {"DVI-D", 4},      {"DVI-A", 4},      {"HDMI-A", 5},    {"HDMI-B", 5},
      {"LVDS", 6},       {"DP", 10},        {"eDP", 11},       {"DSI", INT32_MIN}, {"DPI", INT32_MIN},
  };
  for (const auto& [kind, technology] : kKinds) {
    if (SameText(inKind, kind)) return technology;
  }
  return -1;
}

}  // namespace platform::wmi
