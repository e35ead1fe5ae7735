#include "platform/sysinfo/Hardware.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace platform::sysinfo {

namespace {

constexpr size_t kMaxTextFile = 1 << 20;

std::string Hex4(uint32_t inValue) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X", inValue & 0xFFFF);
  return text;
}

std::string Hex2(uint32_t inValue) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", inValue & 0xFF);
  return text;
}

std::optional<uint32_t> ParseNumber(const std::optional<std::string>& inText, int inBase) {
  if (!inText || inText->empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(inText->c_str(), &end, inBase);
  if (errno || end == inText->c_str() || *end || value < 0 || value > 0xFFFFFFFFll) return std::nullopt;
  return static_cast<uint32_t>(value);
}

std::string Join(std::string_view inFolder, std::string_view inName) {
  std::string path(inFolder);
  path += '/';
  path += inName;
  return path;
}

bool Exists(std::string_view inAbsolute) { return access(HardwarePath(inAbsolute).c_str(), F_OK) == 0; }

}  // namespace

std::string HardwareRoot() {
  const char* root = std::getenv("VEK_HARDWARE_ROOT");
  if (!root || !*root) return std::string();
  std::string text(root);
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

std::string HardwarePath(std::string_view inAbsolute) { return HardwareRoot() + std::string(inAbsolute); }

bool IsLiveHardware() { return HardwareRoot().empty(); }

std::vector<uint8_t> ReadHardwareBytes(std::string_view inAbsolute, size_t inLimit) {
  std::vector<uint8_t> bytes;
  const int fd = open(HardwarePath(inAbsolute).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  uint8_t block[4096];
  while (bytes.size() < inLimit) {
    const ssize_t got = read(fd, block, std::min(sizeof block, inLimit - bytes.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // A sysfs attribute the device cannot answer now (a link's speed while down) reads as missing.
      if (got < 0) bytes.clear();
      break;
    }
    bytes.insert(bytes.end(), block, block + got);
  }
  close(fd);
  return bytes;
}

std::optional<std::string> ReadHardwareText(std::string_view inAbsolute) {
  const std::string path = HardwarePath(inAbsolute);
  if (access(path.c_str(), R_OK) != 0) return std::nullopt;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char block[4096];
  for (;;) {
    const ssize_t got = read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      close(fd);
      return std::nullopt;
    }
    if (got == 0 || text.size() + static_cast<size_t>(got) > kMaxTextFile) break;
    text.append(block, static_cast<size_t>(got));
  }
  close(fd);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text;
}

std::vector<std::string> ListHardwareFolder(std::string_view inAbsolute) {
  std::vector<std::string> names;
  DIR* folder = opendir(HardwarePath(inAbsolute).c_str());
  if (!folder) return names;
  while (const dirent* entry = readdir(folder)) {
    if (std::strcmp(entry->d_name, ".") && std::strcmp(entry->d_name, "..")) names.emplace_back(entry->d_name);
  }
  closedir(folder);
  std::sort(names.begin(), names.end());
  return names;
}

std::string HardwareLinkName(std::string_view inAbsolute) {
  char target[4096];
  const ssize_t length = readlink(HardwarePath(inAbsolute).c_str(), target, sizeof target - 1);
  if (length <= 0) return std::string();
  std::string text(target, static_cast<size_t>(length));
  while (!text.empty() && text.back() == '/') text.pop_back();
  const size_t slash = text.rfind('/');
  return slash == std::string::npos ? text : text.substr(slash + 1);
}

std::optional<uint32_t> ReadHardwareHex(std::string_view inAbsolute) {
  return ParseNumber(ReadHardwareText(inAbsolute), 16);
}

bool DecodeEdid(const uint8_t* inBytes, size_t inSize, EdidFacts& outFacts) {
  static const uint8_t kHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  if (!inBytes || inSize < 128 || std::memcmp(inBytes, kHeader, 8) != 0) return false;
  uint8_t sum = 0;
  for (size_t i = 0; i < 128; ++i) sum = static_cast<uint8_t>(sum + inBytes[i]);
  if (sum != 0) return false;
  EdidFacts facts;
  const uint16_t maker = static_cast<uint16_t>(inBytes[8] << 8 | inBytes[9]);
  for (int shift : {10, 5, 0}) {
    const int letter = (maker >> shift) & 0x1F;
    facts.mManufacturer += static_cast<char>(letter >= 1 && letter <= 26 ? '@' + letter : '?');
  }
  facts.mProduct = static_cast<uint16_t>(inBytes[10] | inBytes[11] << 8);
  facts.mSerial = static_cast<uint32_t>(inBytes[12]) | static_cast<uint32_t>(inBytes[13]) << 8 |
                  static_cast<uint32_t>(inBytes[14]) << 16 | static_cast<uint32_t>(inBytes[15]) << 24;
  for (size_t offset = 54; offset + 18 <= 126; offset += 18) {
    const uint8_t* d = inBytes + offset;
    if (d[0] || d[1] || d[2] || (d[3] != 0xFC && d[3] != 0xFF)) continue;
    std::string text;
    for (size_t i = 5; i < 18 && d[i] != 0x0A; ++i) text += std::isprint(d[i]) ? static_cast<char>(d[i]) : '?';
    while (!text.empty() && text.back() == ' ') text.pop_back();
    (d[3] == 0xFC ? facts.mName : facts.mSerialText) = text;
  }
  outFacts = facts;
  return true;
}

std::string MonitorPnpId(const EdidFacts& inFacts) { return inFacts.mManufacturer + Hex4(inFacts.mProduct); }

std::vector<NetworkInterface> ListNetworkInterfaces() {
  std::vector<NetworkInterface> list;
  for (const std::string& name : ListHardwareFolder("/sys/class/net")) {
    const std::string folder = Join("/sys/class/net", name);
    NetworkInterface facts;
    facts.mName = name;
    const std::optional<uint32_t> index = ParseNumber(ReadHardwareText(Join(folder, "ifindex")), 10);
    const std::optional<uint32_t> type = ParseNumber(ReadHardwareText(Join(folder, "type")), 10);
    if (!index || !type) continue;  // not an interface (bonding_masters and the like)
    facts.mIndex = static_cast<int>(*index);
    facts.mType = static_cast<int>(*type);
    facts.mAddress = ReadHardwareText(Join(folder, "address")).value_or("");
    facts.mOperState = ReadHardwareText(Join(folder, "operstate")).value_or("");
    facts.mSpeed = ParseNumber(ReadHardwareText(Join(folder, "speed")), 10);
    facts.mPhysical = Exists(Join(folder, "device"));
    facts.mDriver = facts.mPhysical ? HardwareLinkName(Join(folder, "device/driver")) : std::string();
    facts.mWireless = Exists(Join(folder, "wireless")) || Exists(Join(folder, "phy80211"));
    list.push_back(facts);
  }
  std::sort(list.begin(), list.end(),
            [](const NetworkInterface& a, const NetworkInterface& b) { return a.mIndex < b.mIndex; });
  return list;
}

bool ParseHardwareAddress(std::string_view inText, uint8_t outBytes[6]) {
  if (inText.size() != 17) return false;
  for (size_t i = 0; i < 6; ++i) {
    if (i > 0 && inText[i * 3 - 1] != ':') return false;
    unsigned value = 0;
    for (size_t k = 0; k < 2; ++k) {
      const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(inText[i * 3 + k])));
      if (c >= '0' && c <= '9') value = value * 16 + static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') value = value * 16 + static_cast<unsigned>(c - 'a' + 10);
      else return false;
    }
    outBytes[i] = static_cast<uint8_t>(value);
  }
  return true;
}

std::optional<PciDevice> ReadPciDevice(std::string_view inSysfsFolder) {
  const std::string folder(inSysfsFolder);
  const std::optional<uint32_t> vendor = ReadHardwareHex(Join(folder, "vendor"));
  const std::optional<uint32_t> device = ReadHardwareHex(Join(folder, "device"));
  if (!vendor || !device) return std::nullopt;
  PciDevice facts;
  facts.mAddress = HardwareLinkName(folder);
  if (facts.mAddress.empty()) facts.mAddress = folder.substr(folder.rfind('/') + 1);
  facts.mVendor = *vendor;
  facts.mDevice = *device;
  facts.mSubsystemVendor = ReadHardwareHex(Join(folder, "subsystem_vendor")).value_or(0);
  facts.mSubsystemDevice = ReadHardwareHex(Join(folder, "subsystem_device")).value_or(0);
  facts.mRevision = ReadHardwareHex(Join(folder, "revision")).value_or(0);
  facts.mClass = ReadHardwareHex(Join(folder, "class")).value_or(0);
  facts.mDriver = HardwareLinkName(Join(folder, "driver"));
  return facts;
}

std::vector<PciDevice> ListPciDevices() {
  std::vector<PciDevice> list;
  for (const std::string& name : ListHardwareFolder("/sys/bus/pci/devices")) {
    if (std::optional<PciDevice> device = ReadPciDevice(Join("/sys/bus/pci/devices", name))) {
      device->mAddress = name;
      list.push_back(*device);
    }
  }
  return list;
}

std::string PciHardwareId(const PciDevice& inDevice) {
  return "PCI\\VEN_" + Hex4(inDevice.mVendor) + "&DEV_" + Hex4(inDevice.mDevice) + "&SUBSYS_" +
         Hex4(inDevice.mSubsystemDevice) + Hex4(inDevice.mSubsystemVendor) + "&REV_" + Hex2(inDevice.mRevision);
}

std::vector<UsbDevice> ListUsbDevices() {
  std::vector<UsbDevice> list;
  const std::vector<std::string> names = ListHardwareFolder("/sys/bus/usb/devices");
  for (const std::string& name : names) {
    if (name.find(':') != std::string::npos) continue;  // interfaces come with their device
    const std::string folder = Join("/sys/bus/usb/devices", name);
    const std::optional<uint32_t> vendor = ReadHardwareHex(Join(folder, "idVendor"));
    const std::optional<uint32_t> product = ReadHardwareHex(Join(folder, "idProduct"));
    if (!vendor || !product) continue;
    UsbDevice device;
    device.mSysName = name;
    device.mVendor = *vendor;
    device.mProduct = *product;
    device.mRevision = ReadHardwareHex(Join(folder, "bcdDevice")).value_or(0);
    device.mManufacturer = ReadHardwareText(Join(folder, "manufacturer")).value_or("");
    device.mProductName = ReadHardwareText(Join(folder, "product")).value_or("");
    device.mSerial = ReadHardwareText(Join(folder, "serial")).value_or("");
    for (const std::string& child : names) {
      if (child.compare(0, name.size() + 1, name + ":") != 0) continue;
      const std::string interfaceFolder = Join("/sys/bus/usb/devices", child);
      const std::optional<uint32_t> number = ReadHardwareHex(Join(interfaceFolder, "bInterfaceNumber"));
      if (!number) continue;
      UsbInterface usbInterface;
      usbInterface.mNumber = *number;
      usbInterface.mClass = ReadHardwareHex(Join(interfaceFolder, "bInterfaceClass")).value_or(0);
      usbInterface.mDriver = HardwareLinkName(Join(interfaceFolder, "driver"));
      device.mInterfaces.push_back(usbInterface);
    }
    std::sort(device.mInterfaces.begin(), device.mInterfaces.end(),
              [](const UsbInterface& a, const UsbInterface& b) { return a.mNumber < b.mNumber; });
    list.push_back(device);
  }
  return list;
}

std::string UsbHardwareId(const UsbDevice& inDevice) {
  return "USB\\VID_" + Hex4(inDevice.mVendor) + "&PID_" + Hex4(inDevice.mProduct);
}

std::string UsbInterfaceId(const UsbDevice& inDevice, const UsbInterface& inInterface) {
  return UsbHardwareId(inDevice) + "&MI_" + Hex2(inInterface.mNumber);
}

std::vector<DrmConnector> ListDrmConnectors() {
  std::vector<DrmConnector> list;
  for (const std::string& name : ListHardwareFolder("/sys/class/drm")) {
    const size_t dash = name.find('-');
    if (name.compare(0, 4, "card") != 0 || dash == std::string::npos) continue;
    const std::string folder = Join("/sys/class/drm", name);
    const std::optional<std::string> status = ReadHardwareText(Join(folder, "status"));
    if (!status) continue;
    DrmConnector connector;
    connector.mCard = name.substr(0, dash);
    connector.mName = name.substr(dash + 1);
    // The kind is the name without its trailing "-<number>".
    const size_t last = connector.mName.rfind('-');
    connector.mKind = last == std::string::npos ? connector.mName : connector.mName.substr(0, last);
    connector.mConnected = *status == "connected";
    connector.mEnabled = ReadHardwareText(Join(folder, "enabled")).value_or("") == "enabled";
    connector.mEdid = ReadHardwareBytes(Join(folder, "edid"), 32768);
    const std::string modes = ReadHardwareText(Join(folder, "modes")).value_or("");
    connector.mFirstMode = modes.substr(0, modes.find('\n'));
    list.push_back(connector);
  }
  return list;
}

std::vector<DrmCard> ListDrmCards() {
  std::vector<DrmCard> list;
  for (const std::string& name : ListHardwareFolder("/sys/class/drm")) {
    if (name.compare(0, 4, "card") != 0 || name.find('-') != std::string::npos) continue;
    const std::string folder = Join("/sys/class/drm", name);
    DrmCard card;
    card.mName = name;
    card.mDriver = HardwareLinkName(Join(folder, "device/driver"));
    card.mPci = ReadPciDevice(Join(folder, "device"));
    list.push_back(card);
  }
  return list;
}

std::vector<ScsiDevice> ListScsiDevices() {
  std::vector<ScsiDevice> list;
  for (const std::string& name : ListHardwareFolder("/sys/bus/scsi/devices")) {
    ScsiDevice device;
    char tail = 0;
    if (std::sscanf(name.c_str(), "%u:%u:%u:%u%c", &device.mHost, &device.mChannel, &device.mTarget, &device.mLun,
                    &tail) != 4) {
      continue;  // hosts and targets have entries of their own
    }
    const std::string folder = Join("/sys/bus/scsi/devices", name);
    const std::optional<uint32_t> type = ParseNumber(ReadHardwareText(Join(folder, "type")), 10);
    if (!type) continue;
    device.mType = *type;
    device.mVendor = ReadHardwareText(Join(folder, "vendor")).value_or("");
    device.mModel = ReadHardwareText(Join(folder, "model")).value_or("");
    device.mRevision = ReadHardwareText(Join(folder, "rev")).value_or("");
    device.mHostDriver =
        ReadHardwareText("/sys/class/scsi_host/host" + std::to_string(device.mHost) + "/proc_name").value_or("");
    list.push_back(device);
  }
  return list;
}

}  // namespace platform::sysinfo
