// Any bytes as the files the machine's hardware facts are read from (/proc, /sys with its DMI
// table, EDID blocks and device folders, /etc/os-release): the input holds the contents of a fixed
// list of files under a hardware root of the fuzzer's own, and every class of the management
// service is collected from them, with its object paths and values as text.
#include "fuzz/FuzzFolder.h"
#include "platform/sysinfo/Hardware.h"
#include "platform/wmi/WmiClasses.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// The files whose contents come from the input, in order.
constexpr const char* kFiles[] = {
    "/etc/os-release",
    "/proc/cpuinfo",
    "/proc/meminfo",
    "/proc/sys/kernel/osrelease",
    "/proc/sys/kernel/hostname",
    "/proc/sys/kernel/arch",
    "/proc/asound/cards",
    "/sys/class/dmi/id/sys_vendor",
    "/sys/class/dmi/id/product_name",
    "/sys/class/dmi/id/bios_vendor",
    "/sys/class/dmi/id/bios_version",
    "/sys/class/dmi/id/bios_date",
    "/sys/class/net/eth0/ifindex",
    "/sys/class/net/eth0/type",
    "/sys/class/net/eth0/address",
    "/sys/class/net/eth0/speed",
    "/sys/class/net/eth0/operstate",
    "/sys/bus/pci/devices/0000:00:02.0/vendor",
    "/sys/bus/pci/devices/0000:00:02.0/device",
    "/sys/bus/pci/devices/0000:00:02.0/class",
    "/sys/bus/pci/devices/0000:00:02.0/subsystem_vendor",
    "/sys/bus/pci/devices/0000:00:02.0/revision",
    "/sys/bus/usb/devices/1-1/idVendor",
    "/sys/bus/usb/devices/1-1/idProduct",
    "/sys/bus/usb/devices/1-1/bcdDevice",
    "/sys/bus/usb/devices/1-1/product",
    "/sys/bus/usb/devices/1-1:1.0/bInterfaceNumber",
    "/sys/bus/usb/devices/1-1:1.0/bInterfaceClass",
    "/sys/class/drm/card0-HDMI-A-1/status",
    "/sys/class/drm/card0-HDMI-A-1/enabled",
    "/sys/class/drm/card0-HDMI-A-1/modes",
    "/sys/class/drm/card0-HDMI-A-1/edid",
    "/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq",
};

std::string gRoot;

void Write(const std::string& inPath, std::string_view inBytes) {
  // The folders on the way, then the file.
  for (size_t slash = inPath.find('/', gRoot.size() + 1); slash != std::string::npos; slash = inPath.find('/', slash + 1))
    mkdir(inPath.substr(0, slash).c_str(), 0755);
  if (FILE* file = std::fopen(inPath.c_str(), "wb")) {
    if (!inBytes.empty()) std::fwrite(inBytes.data(), 1, inBytes.size(), file);
    std::fclose(file);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string folder = vek::fuzz::MakeFuzzFolder("hardware-facts-fuzz");
  gRoot = folder;
  setenv("VEK_HARDWARE_ROOT", gRoot.c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
  if (inSize > (1 << 16)) return 0;
  const std::string_view input(reinterpret_cast<const char*>(inData), inSize);
  // Each file's content: a two-byte length (low byte first), then that many bytes, as far as the
  // input goes; the files after its end are empty.
  size_t at = 0;
  for (const char* file : kFiles) {
    std::string_view part;
    if (at + 2 <= input.size()) {
      const size_t length = std::min<size_t>(size_t(inData[at]) | size_t(inData[at + 1]) << 8, input.size() - at - 2);
      part = input.substr(at + 2, length);
      at += 2 + length;
    }
    Write(gRoot + file, part);
  }

  namespace hw = platform::sysinfo;
  namespace wmi = platform::wmi;
  for (const hw::DrmConnector& connector : hw::ListDrmConnectors()) {
    hw::EdidFacts facts;
    if (hw::DecodeEdid(connector.mEdid.data(), connector.mEdid.size(), facts)) (void)hw::MonitorPnpId(facts);
  }
  for (const hw::PciDevice& device : hw::ListPciDevices()) (void)hw::PciHardwareId(device);
  for (const hw::UsbDevice& device : hw::ListUsbDevices()) {
    (void)hw::UsbHardwareId(device);
    for (const hw::UsbInterface& usbInterface : device.mInterfaces) (void)hw::UsbInterfaceId(device, usbInterface);
  }
  (void)hw::ListNetworkInterfaces();
  (void)hw::ListDrmCards();
  for (const char* space : {"ROOT\\CIMV2", "ROOT\\WMI"}) {
    for (const char* name : {"Win32_BIOS", "Win32_CDROMDrive", "Win32_ComputerSystem", "Win32_NetworkAdapter",
                             "Win32_OperatingSystem", "Win32_PNPEntity", "Win32_Processor", "Win32_SoundDevice",
                             "Win32_VideoController", "WmiMonitorConnectionParams"}) {
      const wmi::WmiClassInfo* info = wmi::FindWmiClass(space, name);
      if (info == nullptr) continue;
      for (const wmi::WmiInstance& instance : wmi::CollectWmiInstances(*info)) {
        (void)wmi::WmiRelativePath(*info, instance);
        for (const wmi::WmiProperty& property : instance.mProperties) (void)wmi::WmiValueText(property.mValue);
      }
    }
  }
  return 0;
}
