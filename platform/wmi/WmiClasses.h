// The classes the WMI stand-in serves, with the Windows property names, and the instances made
// from the hardware facts (platform/sysinfo/Hardware.h) at each request:
//   root\CIMV2  Win32_BIOS                  /sys/class/dmi/id (bios_*, product_serial)
//               Win32_ComputerSystem        dmi sys_vendor and product_name, the host name,
//                                           /proc/meminfo, /proc/cpuinfo
//               Win32_Processor             /proc/cpuinfo (one per physical package), cpufreq
//               Win32_VideoController       DRM cards, their PCI ids and connectors
//               Win32_SoundDevice           /proc/asound/cards
//               Win32_NetworkAdapter        /sys/class/net (without loopback)
//               Win32_OperatingSystem       /etc/os-release, /proc/sys/kernel, /proc/meminfo
//               Win32_CDROMDrive            SCSI devices of type 5
//               Win32_PNPEntity             PCI functions, USB devices and their interfaces
//   root\WMI    WmiMonitorConnectionParams  connected DRM connectors
// Vendor and device names come from pci.ids (/usr/share/misc/pci.ids) when the machine has it.
// A property whose fact is missing is null, as WMI leaves it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::wmi {

// A property value: null, a 32-bit integer, a boolean or a text (64-bit integers travel as text).
using WmiValue = std::variant<std::monostate, int32_t, bool, std::string>;

struct WmiProperty {
  std::string mName;
  int32_t mCimType = 0;  // CIM_ type of Wbem.h
  WmiValue mValue;
};

struct WmiInstance {
  std::string mClass;
  std::vector<WmiProperty> mProperties;  // in the class's order, every property of the class

  const WmiProperty* Find(std::string_view inName) const;  // case does not count
};

struct WmiClassInfo {
  const char* mNamespace;  // "ROOT\\CIMV2" or "ROOT\\WMI"
  const char* mName;
  const char* mKey;        // the key property of object paths
};

// The namespace in its canonical upper-case form ("ROOT\\CIMV2"), nothing for one not served.
std::optional<std::string> CanonicalNamespace(std::string_view inNamespace);
// The class in a namespace (case does not count); null when it has no such class.
const WmiClassInfo* FindWmiClass(std::string_view inCanonicalNamespace, std::string_view inClass);
// The class's property names and types in order.
std::vector<std::pair<std::string, int32_t>> WmiClassProperties(const WmiClassInfo& inClass);
// The instances as the machine shows them now.
std::vector<WmiInstance> CollectWmiInstances(const WmiClassInfo& inClass);

// The relative object path of an instance: Class.Key="value" (backslashes and quotes escaped).
std::string WmiRelativePath(const WmiClassInfo& inClass, const WmiInstance& inInstance);
// The value as WQL and object paths compare it: texts as they are, numbers in decimal,
// booleans "TRUE"/"FALSE"; nothing for null.
std::optional<std::string> WmiValueText(const WmiValue& inValue);

// The output technology of a DRM connector kind ("HDMI-A" 5, "DP" 10, ..., -1 for others).
int32_t VideoOutputTechnologyOfConnector(std::string_view inKind);

}  // namespace platform::wmi
