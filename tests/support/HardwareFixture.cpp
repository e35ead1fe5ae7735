#include "tests/support/HardwareFixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace vek::testing {

namespace {

std::string Hex(uint32_t inValue, int inDigits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*x", inDigits, inValue);
  return text;
}

}  // namespace

HardwareFixture::HardwareFixture() {
  if (const char* previous = std::getenv("VEK_HARDWARE_ROOT")) {
    mPrevious = previous;
    mHadPrevious = true;
  }
  setenv("VEK_HARDWARE_ROOT", mFolder.Path().c_str(), 1);
}

HardwareFixture::~HardwareFixture() {
  if (mHadPrevious) {
    setenv("VEK_HARDWARE_ROOT", mPrevious.c_str(), 1);
  } else {
    unsetenv("VEK_HARDWARE_ROOT");
  }
}

void HardwareFixture::Write(std::string_view inPath, std::string_view inBytes) {
  mFolder.Write(inPath.substr(1), inBytes);
}

void HardwareFixture::Link(std::string_view inPath, std::string_view inTarget) {
  const std::filesystem::path at = Root() + std::string(inPath);
  std::filesystem::create_directories(at.parent_path());
  std::filesystem::create_directories(Root() + std::string(inTarget));
  if (symlink((Root() + std::string(inTarget)).c_str(), at.c_str()) != 0) {
    throw std::runtime_error("cannot link " + at.string());
  }
}

std::string HardwareFixture::AddPciDevice(const std::string& inAddress, uint32_t inVendor, uint32_t inDevice,
                                          uint32_t inSubVendor, uint32_t inSubDevice, uint32_t inRevision,
                                          const std::string& inDriver) {
  const std::string folder = "/sys/devices/pci0000:00/" + inAddress;
  Write(folder + "/vendor", Hex(inVendor, 4) + "\n");
  Write(folder + "/device", Hex(inDevice, 4) + "\n");
  Write(folder + "/subsystem_vendor", Hex(inSubVendor, 4) + "\n");
  Write(folder + "/subsystem_device", Hex(inSubDevice, 4) + "\n");
  Write(folder + "/revision", Hex(inRevision, 2) + "\n");
  Write(folder + "/class", "0x020000\n");
  if (!inDriver.empty()) Link(folder + "/driver", "/sys/bus/pci/drivers/" + inDriver);
  Link("/sys/bus/pci/devices/" + inAddress, folder);
  return folder;
}

void HardwareFixture::AddNetworkInterface(const std::string& inName, int inIndex, int inType,
                                          const std::string& inAddress, const std::string& inPciFolder) {
  const std::string folder =
      (inPciFolder.empty() ? "/sys/devices/virtual/net/" : inPciFolder + "/net/") + inName;
  Write(folder + "/ifindex", std::to_string(inIndex) + "\n");
  Write(folder + "/type", std::to_string(inType) + "\n");
  Write(folder + "/address", inAddress + "\n");
  Write(folder + "/operstate", "up\n");
  if (!inPciFolder.empty()) Link(folder + "/device", inPciFolder);
  Link("/sys/class/net/" + inName, folder);
}

void HardwareFixture::AddUsbDevice(const std::string& inSysName, uint32_t inVendor, uint32_t inProduct,
                                   const std::string& inProductName, const std::string& inMaker,
                                   const std::vector<UsbInterfaceSpec>& inInterfaces) {
  const std::string folder = "/sys/bus/usb/devices/" + inSysName;
  char id[8];
  std::snprintf(id, sizeof id, "%04x", inVendor);
  Write(folder + "/idVendor", std::string(id) + "\n");
  std::snprintf(id, sizeof id, "%04x", inProduct);
  Write(folder + "/idProduct", std::string(id) + "\n");
  Write(folder + "/product", inProductName + "\n");
  Write(folder + "/manufacturer", inMaker + "\n");
  for (const UsbInterfaceSpec& spec : inInterfaces) {
    const std::string interfaceFolder = folder + ":1." + std::to_string(spec.mNumber);
    std::snprintf(id, sizeof id, "%02x", spec.mNumber);
    Write(interfaceFolder + "/bInterfaceNumber", std::string(id) + "\n");
    Write(interfaceFolder + "/bInterfaceClass", "0e\n");
    if (!spec.mDriver.empty()) Link(interfaceFolder + "/driver", "/sys/bus/usb/drivers/" + spec.mDriver);
  }
}

void HardwareFixture::AddScsiDevice(int inHost, int inChannel, int inTarget, int inLun, int inType,
                                    const std::string& inVendor, const std::string& inModel,
                                    const std::string& inRevision, const std::string& inHostDriver) {
  const std::string folder = "/sys/bus/scsi/devices/" + std::to_string(inHost) + ":" + std::to_string(inChannel) +
                             ":" + std::to_string(inTarget) + ":" + std::to_string(inLun);
  Write(folder + "/type", std::to_string(inType) + "\n");
  Write(folder + "/vendor", inVendor + "\n");
  Write(folder + "/model", inModel + "\n");
  Write(folder + "/rev", inRevision + "\n");
  Write("/sys/class/scsi_host/host" + std::to_string(inHost) + "/proc_name", inHostDriver + "\n");
}

void HardwareFixture::AddConnector(const std::string& inCard, const std::string& inName, bool inConnected,
                                   bool inEnabled, const std::vector<uint8_t>& inEdid, const std::string& inModes) {
  const std::string folder = "/sys/class/drm/" + inCard + "-" + inName;
  Write(folder + "/status", inConnected ? "connected\n" : "disconnected\n");
  Write(folder + "/enabled", inEnabled ? "enabled\n" : "disabled\n");
  Write(folder + "/edid", std::string(inEdid.begin(), inEdid.end()));
  Write(folder + "/modes", inModes);
}

std::vector<uint8_t> MakeEdid(const char (&inMaker)[4], uint16_t inProduct, const std::string& inName) {
  std::vector<uint8_t> edid(128, 0);
  const uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  std::copy(header, header + 8, edid.begin());
  const unsigned letters = static_cast<unsigned>((inMaker[0] - '@') << 10 | (inMaker[1] - '@') << 5 | (inMaker[2] - '@'));
  edid[8] = static_cast<uint8_t>(letters >> 8);
  edid[9] = static_cast<uint8_t>(letters);
  edid[10] = static_cast<uint8_t>(inProduct);
  edid[11] = static_cast<uint8_t>(inProduct >> 8);
  edid[18] = 1;  // version 1.4
  edid[19] = 4;
  if (!inName.empty()) {
    uint8_t* descriptor = &edid[54];
    descriptor[3] = 0xFC;
    size_t i = 0;
    for (; i < inName.size() && i < 13; ++i) descriptor[5 + i] = static_cast<uint8_t>(inName[i]);
    if (i < 13) descriptor[5 + i++] = 0x0A;
    for (; i < 13; ++i) descriptor[5 + i] = 0x20;
  }
  unsigned sum = 0;
  for (size_t i = 0; i < 127; ++i) sum += edid[i];
  edid[127] = static_cast<uint8_t>((256 - sum % 256) % 256);
  return edid;
}

}  // namespace vek::testing
