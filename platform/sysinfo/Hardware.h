// The machine's hardware as the kernel describes it in /sys, /proc and /etc, read below the
// hardware root: VEK_HARDWARE_ROOT when set (tests build small trees there), else "/". Everything
// is read afresh at every call; what cannot be read is left out, never guessed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::sysinfo {

// The root folder without a trailing "/" ("" for the machine itself).
std::string HardwareRoot();
// An absolute path such as "/sys/class/net" below the hardware root.
std::string HardwarePath(std::string_view inAbsolute);
// The facts are the running machine's own (no fixture root), so kernel calls may be asked too.
bool IsLiveHardware();

// A file's text with the trailing white space cut; nothing when it cannot be read. At most 1 MiB.
std::optional<std::string> ReadHardwareText(std::string_view inAbsolute);
// A file's bytes, at most inLimit of them; empty when it cannot be read.
std::vector<uint8_t> ReadHardwareBytes(std::string_view inAbsolute, size_t inLimit);
// The names in a folder, sorted, without "." and ".."; empty when it cannot be read.
std::vector<std::string> ListHardwareFolder(std::string_view inAbsolute);
// The last component of a symbolic link's target ("e1000e" for a driver link); empty when none.
std::string HardwareLinkName(std::string_view inAbsolute);
// A hexadecimal file ("0x8086"); nothing when missing or not a number.
std::optional<uint32_t> ReadHardwareHex(std::string_view inAbsolute);

// The identity a monitor's EDID block gives: its manufacturer's three letters, its product code,
// serial number and the name and serial text descriptors.
struct EdidFacts {
  std::string mManufacturer;  // "GSM"
  uint16_t mProduct = 0;
  uint32_t mSerial = 0;
  std::string mName;        // descriptor 0xFC, empty when none
  std::string mSerialText;  // descriptor 0xFF, empty when none
};
// False for a block shorter than 128 bytes, without the fixed header, or with a wrong checksum.
bool DecodeEdid(const uint8_t* inBytes, size_t inSize, EdidFacts& outFacts);
// The plug-and-play monitor id: manufacturer and product code in four upper-case hex digits
// ("GSM5B08").
std::string MonitorPnpId(const EdidFacts& inFacts);

// A network interface of /sys/class/net.
struct NetworkInterface {
  std::string mName;        // "eth0"
  int mIndex = 0;           // ifindex
  int mType = 0;            // ARPHRD_ type: 1 Ethernet framing (wired and wireless), 772 loopback
  std::string mAddress;     // "00:11:22:aa:bb:cc", as sysfs writes it
  std::string mDriver;      // the device's driver, empty for a virtual interface
  std::string mOperState;   // "up", "down", ...
  std::optional<uint32_t> mSpeed;  // Mbit/s when the link reports one
  bool mPhysical = false;   // backed by a device
  bool mWireless = false;
};
std::vector<NetworkInterface> ListNetworkInterfaces();
// Six bytes of a "aa:bb:cc:dd:ee:ff" text; false when it is not one.
bool ParseHardwareAddress(std::string_view inText, uint8_t outBytes[6]);

// A PCI function of /sys/bus/pci/devices.
struct PciDevice {
  std::string mAddress;  // "0000:00:02.0"
  uint32_t mVendor = 0, mDevice = 0, mSubsystemVendor = 0, mSubsystemDevice = 0, mRevision = 0, mClass = 0;
  std::string mDriver;
};
std::vector<PciDevice> ListPciDevices();
std::optional<PciDevice> ReadPciDevice(std::string_view inSysfsFolder);
// "PCI\VEN_8086&DEV_1916&SUBSYS_2233103C&REV_07".
std::string PciHardwareId(const PciDevice& inDevice);

// A USB device of /sys/bus/usb/devices with its interfaces.
struct UsbInterface {
  uint32_t mNumber = 0;
  uint32_t mClass = 0;
  std::string mDriver;
};
struct UsbDevice {
  std::string mSysName;  // "1-2"
  uint32_t mVendor = 0, mProduct = 0, mRevision = 0;
  std::string mManufacturer, mProductName, mSerial;
  std::vector<UsbInterface> mInterfaces;
};
std::vector<UsbDevice> ListUsbDevices();
// "USB\VID_046D&PID_0825", and with an interface "USB\VID_046D&PID_0825&MI_00".
std::string UsbHardwareId(const UsbDevice& inDevice);
std::string UsbInterfaceId(const UsbDevice& inDevice, const UsbInterface& inInterface);

// A display connector of /sys/class/drm ("card0-HDMI-A-1").
struct DrmConnector {
  std::string mCard;  // "card0"
  std::string mName;  // "HDMI-A-1"
  std::string mKind;  // "HDMI-A"
  bool mConnected = false;
  bool mEnabled = false;
  std::vector<uint8_t> mEdid;
  std::string mFirstMode;  // "1920x1080", empty when none
};
std::vector<DrmConnector> ListDrmConnectors();

// A graphics card of /sys/class/drm ("card0").
struct DrmCard {
  std::string mName;
  std::string mDriver;
  std::optional<PciDevice> mPci;
};
std::vector<DrmCard> ListDrmCards();

// A SCSI logical unit of /sys/bus/scsi/devices ("2:0:1:0").
struct ScsiDevice {
  uint32_t mHost = 0, mChannel = 0, mTarget = 0, mLun = 0;
  uint32_t mType = 0;  // SCSI peripheral type: 0 disk, 5 CD-ROM
  std::string mVendor, mModel, mRevision;
  std::string mHostDriver;  // the host adapter's proc_name
};
std::vector<ScsiDevice> ListScsiDevices();

}  // namespace platform::sysinfo
