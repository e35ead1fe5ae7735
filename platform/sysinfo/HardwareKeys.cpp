#include "platform/sysinfo/HardwareKeys.h"

#include "platform/registry/Registry.h"
#include "platform/registry/WideText.h"
#include "platform/sysinfo/Hardware.h"

#include <cstdio>
#include <string>
#include <vector>

namespace platform::sysinfo {

namespace {

namespace reg = platform::registry;

constexpr const char16_t* kNetworkCards = u"Software\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards";
constexpr const char16_t* kScsi = u"HARDWARE\\DEVICEMAP\\Scsi";
constexpr const char16_t* kUsb = u"SYSTEM\\CurrentControlSet\\Enum\\USB";
constexpr const char16_t* kScanMarker = u"VekHardwareScan";

class Writer {
public:
  DWORD Error() const { return mError; }

  void Note(reg::LSTATUS inStatus) {
    if (inStatus != reg::ERROR_SUCCESS && inStatus != reg::ERROR_FILE_NOT_FOUND && mError == 0) {
      mError = static_cast<DWORD>(inStatus);
    }
  }

  // Creates the key and sets its values; texts as REG_SZ, numbers as REG_DWORD.
  void Key(const std::u16string& inPath, const std::vector<std::pair<std::u16string, std::string>>& inTexts,
           const std::vector<std::pair<std::u16string, DWORD>>& inNumbers = {}, reg::REGSAM inView = 0) {
    reg::HKEY key = nullptr;
    const reg::LSTATUS status = reg::RegCreateKeyEx(reg::HKEY_LOCAL_MACHINE, inPath, u"", reg::REG_OPTION_NON_VOLATILE,
                                                    reg::KEY_ALL_ACCESS | inView, &key, nullptr);
    Note(status);
    if (status != reg::ERROR_SUCCESS) return;
    for (const auto& [name, text] : inTexts) {
      const std::u16string wide = reg::ToUtf16(text);
      Note(reg::RegSetValueEx(key, name, reg::REG_SZ, wide.c_str(), static_cast<uint32_t>((wide.size() + 1) * 2)));
    }
    for (const auto& [name, number] : inNumbers) {
      Note(reg::RegSetValueEx(key, name, reg::REG_DWORD, &number, 4));
    }
    reg::RegCloseKey(key);
  }

private:
  DWORD mError = 0;
};

std::u16string Wide(const std::string& inText) { return reg::ToUtf16(inText); }

std::string Padded(const std::string& inText, size_t inWidth) {
  std::string text = inText.substr(0, inWidth);
  text.resize(inWidth, ' ');
  return text;
}

const char* PeripheralName(uint32_t inType) {
  static const char* const kNames[] = {"DiskPeripheral",    "TapePeripheral",   "PrinterPeripheral",
                                       "ProcessorPeripheral", "WormPeripheral",  "CdRomPeripheral",
                                       "ScannerPeripheral", "OpticalDiskPeripheral", "MediumChangerPeripheral",
                                       "CommunicationsPeripheral"};
  return inType < sizeof kNames / sizeof kNames[0] ? kNames[inType] : "OtherPeripheral";
}

std::string InstanceOf(const std::string& inSysName) {
  std::string text = inSysName;
  for (char& c : text) {
    if (c == ':' || c == '.' || c == '-') c = '&';
  }
  return text;
}

void WriteNetworkCards(Writer& ioWriter) {
  for (const reg::REGSAM view : {reg::KEY_WOW64_64KEY, reg::KEY_WOW64_32KEY}) {
    reg::HKEY software = nullptr;
    if (reg::RegOpenKeyEx(reg::HKEY_LOCAL_MACHINE, kNetworkCards, 0, reg::KEY_ALL_ACCESS | view, &software) ==
        reg::ERROR_SUCCESS) {
      ioWriter.Note(reg::RegDeleteTree(software, u""));
      reg::RegCloseKey(software);
    }
    for (const NetworkInterface& net : ListNetworkInterfaces()) {
      if (net.mType != 1) continue;
      const std::string description = net.mDriver.empty() ? net.mName : net.mName + " (" + net.mDriver + ")";
      ioWriter.Key(std::u16string(kNetworkCards) + u"\\" + Wide(std::to_string(net.mIndex)),
                   {{u"ServiceName", net.mName}, {u"Description", description}}, {}, view);
    }
  }
}

void WriteScsiMap(Writer& ioWriter) {
  ioWriter.Note(reg::SHDeleteKey(reg::HKEY_LOCAL_MACHINE, kScsi));
  for (const ScsiDevice& device : ListScsiDevices()) {
    const std::u16string port = std::u16string(kScsi) + u"\\Scsi Port " + Wide(std::to_string(device.mHost));
    ioWriter.Key(port, {{u"Driver", device.mHostDriver}}, {{u"DMAEnabled", 0xFFFFFFFFu}});
    // The inquiry data as Windows shows it: vendor (8), product (16) and revision (4).
    ioWriter.Key(port + u"\\Scsi Bus " + Wide(std::to_string(device.mChannel)) + u"\\Target Id " +
                     Wide(std::to_string(device.mTarget)) + u"\\Logical Unit Id " + Wide(std::to_string(device.mLun)),
                 {{u"Identifier", Padded(device.mVendor, 8) + Padded(device.mModel, 16) + Padded(device.mRevision, 4)},
                  {u"Type", PeripheralName(device.mType)}});
  }
}

void WriteUsbDevices(Writer& ioWriter) {
  reg::HKEY usb = nullptr;
  if (reg::RegOpenKeyEx(reg::HKEY_LOCAL_MACHINE, kUsb, 0, reg::KEY_ALL_ACCESS, &usb) == reg::ERROR_SUCCESS) {
    std::vector<std::u16string> ours;
    char16_t name[256];
    for (uint32_t i = 0;; ++i) {
      uint32_t length = 256;
      if (reg::RegEnumKeyEx(usb, i, name, &length) != reg::ERROR_SUCCESS) break;
      DWORD marker = 0;
      uint32_t size = 4;
      if (reg::RegGetValue(usb, std::u16string_view(name, length), kScanMarker, reg::RRF_RT_REG_DWORD, nullptr, &marker,
                           &size) == reg::ERROR_SUCCESS) {
        ours.emplace_back(name, length);
      }
    }
    for (const std::u16string& key : ours) ioWriter.Note(reg::SHDeleteKey(usb, key));
    reg::RegCloseKey(usb);
  }
  for (const UsbDevice& device : ListUsbDevices()) {
    const std::string instance = device.mSerial.empty() ? InstanceOf(device.mSysName) : device.mSerial;
    const std::u16string key = std::u16string(kUsb) + u"\\" + Wide(UsbHardwareId(device).substr(4));
    ioWriter.Key(key, {}, {{kScanMarker, 1}});
    const bool composite = device.mInterfaces.size() > 1;
    const std::string service = composite ? "usbccgp" : (device.mInterfaces.empty() ? "" : device.mInterfaces[0].mDriver);
    ioWriter.Key(key + u"\\" + Wide(instance), {{u"DeviceDesc", device.mProductName},
                                                {u"Mfg", device.mManufacturer},
                                                {u"Service", service},
                                                {u"LocationInformation", device.mSysName}});
    if (!composite) continue;
    for (const UsbInterface& usbInterface : device.mInterfaces) {
      const std::u16string interfaceKey = std::u16string(kUsb) + u"\\" + Wide(UsbInterfaceId(device, usbInterface).substr(4));
      ioWriter.Key(interfaceKey, {}, {{kScanMarker, 1}});
      ioWriter.Key(interfaceKey + u"\\" + Wide(InstanceOf(device.mSysName) + "&" + std::to_string(usbInterface.mNumber)),
                   {{u"DeviceDesc", device.mProductName},
                    {u"Mfg", device.mManufacturer},
                    {u"Service", usbInterface.mDriver},
                    {u"LocationInformation", device.mSysName}});
    }
  }
}

}  // namespace

DWORD WriteHardwareKeys() {
  Writer writer;
  WriteNetworkCards(writer);
  WriteScsiMap(writer);
  WriteUsbDevices(writer);
  return writer.Error();
}

}  // namespace platform::sysinfo
