// A small machine's /sys, /proc and /etc for one test: a fresh folder set as VEK_HARDWARE_ROOT
// while the object lives, with helpers that write the files the kernel would show.
#pragma once

#include "tests/support/ScopedTempFolder.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vek::testing {

class HardwareFixture {
public:
  HardwareFixture();
  ~HardwareFixture();
  HardwareFixture(const HardwareFixture&) = delete;
  HardwareFixture& operator=(const HardwareFixture&) = delete;

  const std::string& Root() const { return mFolder.Path(); }
  // A file at an absolute path ("/proc/meminfo") below the root.
  void Write(std::string_view inPath, std::string_view inBytes);
  // A symbolic link at inPath to inTarget (an absolute path below the root).
  void Link(std::string_view inPath, std::string_view inTarget);

  // A PCI function under /sys/devices/pci0000:00 with its /sys/bus/pci/devices link; the path of
  // its folder.
  std::string AddPciDevice(const std::string& inAddress, uint32_t inVendor, uint32_t inDevice, uint32_t inSubVendor,
                           uint32_t inSubDevice, uint32_t inRevision, const std::string& inDriver);
  // A network interface; a non-empty inPciFolder makes it a card's.
  void AddNetworkInterface(const std::string& inName, int inIndex, int inType, const std::string& inAddress,
                           const std::string& inPciFolder = "");
  struct UsbInterfaceSpec {
    int mNumber;
    std::string mDriver;
  };
  void AddUsbDevice(const std::string& inSysName, uint32_t inVendor, uint32_t inProduct, const std::string& inProductName,
                    const std::string& inMaker, const std::vector<UsbInterfaceSpec>& inInterfaces);
  void AddScsiDevice(int inHost, int inChannel, int inTarget, int inLun, int inType, const std::string& inVendor,
                     const std::string& inModel, const std::string& inRevision, const std::string& inHostDriver);
  void AddConnector(const std::string& inCard, const std::string& inName, bool inConnected, bool inEnabled,
                    const std::vector<uint8_t>& inEdid, const std::string& inModes = "");

private:
  ScopedTempFolder mFolder;
  std::string mPrevious;
  bool mHadPrevious = false;
};

// A 128-byte EDID block with the manufacturer's letters, product code and a monitor name
// descriptor (none when empty), its checksum made right.
std::vector<uint8_t> MakeEdid(const char (&inMaker)[4], uint16_t inProduct, const std::string& inName);

}  // namespace vek::testing
