#include "platform/registry/Registry.h"
#include "platform/registry/WideText.h"
#include "platform/sysinfo/Hardware.h"
#include "platform/sysinfo/HardwareKeys.h"
#include "platform/sysinfo/NetworkDevices.h"
#include "tests/support/HardwareFixture.h"
#include "tests/support/ScopedMachineRoot.h"

#include <gtest/gtest.h>

#include <cstring>

namespace platform::sysinfo {
namespace {

namespace reg = platform::registry;
using vek::testing::HardwareFixture;
using vek::testing::MakeEdid;

TEST(HardwareFacts, EdidGivesTheMonitorIdAndNameOnlyForASoundBlock) {
  const std::vector<uint8_t> good = MakeEdid("GSM", 0x5B08, "LG ULTRAWIDE");
  EdidFacts facts;
  ASSERT_TRUE(DecodeEdid(good.data(), good.size(), facts));
  EXPECT_EQ(MonitorPnpId(facts), "GSM5B08");
  EXPECT_EQ(facts.mName, "LG ULTRAWIDE");

  std::vector<uint8_t> badSum = good;
  badSum[20] ^= 1;
  std::vector<uint8_t> badHeader = good;
  badHeader[0] = 1;
  badHeader[127] = static_cast<uint8_t>(badHeader[127] - 1);  // sum still right
  EXPECT_FALSE(DecodeEdid(badSum.data(), badSum.size(), facts));
  EXPECT_FALSE(DecodeEdid(badHeader.data(), badHeader.size(), facts));
  EXPECT_FALSE(DecodeEdid(good.data(), 127, facts));
  EXPECT_FALSE(DecodeEdid(nullptr, 0, facts));
}

class NetworkDevicesTest : public ::testing::Test {
protected:
  void SetUp() override {
    const std::string card = mHardware.AddPciDevice("0000:00:1f.6", 0x8086, 0x15b8, 0x1028, 0x07a1, 0x10, "e1000e");
    mHardware.AddNetworkInterface("eth0", 2, 1, "00:1b:21:aa:bb:cc", card);
    mHardware.AddNetworkInterface("ppp0", 5, 512, "");
  }

  // One query through an open device; the answer's bytes, or the error.
  static std::vector<uint8_t> Ask(DeviceHandle inDevice, DWORD inOid, DWORD inSize, DWORD* outError = nullptr) {
    std::vector<uint8_t> answer(inSize);
    DWORD returned = 99;
    if (!DeviceIoControl(inDevice, IOCTL_NDIS_QUERY_GLOBAL_STATS, &inOid, 4, answer.data(), inSize, &returned,
                         nullptr)) {
      if (outError) *outError = GetLastError();
      EXPECT_EQ(returned, 0u);
      return {};
    }
    answer.resize(returned);
    return answer;
  }

  HardwareFixture mHardware;
};

TEST_F(NetworkDevicesTest, ADefinedNameOpensTheAdapterAndAnswersTheNdisQueries) {
  char targets[64];
  EXPECT_EQ(QueryDosDeviceA("eth0", targets, sizeof targets), 0u);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(CreateFileA("\\\\.\\eth0", 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr), nullptr);

  ASSERT_TRUE(DefineDosDeviceA(DDD_RAW_TARGET_PATH, "eth0", "\\Device\\eth0"));
  ASSERT_EQ(QueryDosDeviceA("ETH0", targets, sizeof targets), 14u);
  EXPECT_EQ(std::memcmp(targets, "\\Device\\eth0\0\0", 14), 0);
  EXPECT_EQ(QueryDosDeviceA("eth0", targets, 13), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

  DeviceHandle device = CreateFileA("\\\\.\\eth0", 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(Ask(device, OID_GEN_MEDIA_IN_USE, 4096), (std::vector<uint8_t>{0, 0, 0, 0}));  // 802.3
  // Not the machine's own sysfs, so the address sysfs shows stands for the permanent one.
  const std::vector<uint8_t> mac{0x00, 0x1b, 0x21, 0xaa, 0xbb, 0xcc};
  EXPECT_EQ(Ask(device, OID_802_3_PERMANENT_ADDRESS, 4096), mac);
  EXPECT_EQ(Ask(device, OID_802_3_CURRENT_ADDRESS, 6), mac);
  DWORD error = 0;
  EXPECT_TRUE(Ask(device, OID_802_3_PERMANENT_ADDRESS, 5, &error).empty());
  EXPECT_EQ(error, ERROR_INSUFFICIENT_BUFFER);
  EXPECT_TRUE(Ask(device, 0x00010101, 4096, &error).empty());
  EXPECT_EQ(error, ERROR_NOT_SUPPORTED);
  DWORD oid = OID_GEN_MEDIA_IN_USE;
  DWORD returned = 0;
  uint8_t answer[8];
  EXPECT_FALSE(DeviceIoControl(device, 0x00170006, &oid, 4, answer, 8, &returned, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
  EXPECT_FALSE(DeviceIoControl(device, IOCTL_NDIS_QUERY_GLOBAL_STATS, &oid, 2, answer, 8, &returned, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(CloseHandle(device));

  // Removal must match the target exactly.
  EXPECT_FALSE(DefineDosDeviceA(DDD_RAW_TARGET_PATH | DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, "eth0",
                                "\\Device\\eth1"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(DefineDosDeviceA(DDD_RAW_TARGET_PATH | DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, "eth0",
                               "\\Device\\eth0"));
  EXPECT_EQ(QueryDosDeviceA("eth0", targets, sizeof targets), 0u);
}

TEST_F(NetworkDevicesTest, ALinkWithoutEthernetFramingIsNot8023) {
  ASSERT_TRUE(DefineDosDeviceA(DDD_RAW_TARGET_PATH, "ppp0", "\\Device\\ppp0"));
  ASSERT_TRUE(DefineDosDeviceA(DDD_RAW_TARGET_PATH, "gone", "\\Device\\gone"));
  EXPECT_EQ(CreateFileA("\\\\.\\gone", 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr), nullptr);
  DeviceHandle device = CreateFileA("\\\\.\\ppp0", 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(Ask(device, OID_GEN_MEDIA_IN_USE, 4), (std::vector<uint8_t>{3, 0, 0, 0}));  // WAN
  DWORD error = 0;
  EXPECT_TRUE(Ask(device, OID_802_3_PERMANENT_ADDRESS, 4096, &error).empty());
  EXPECT_EQ(error, ERROR_NOT_SUPPORTED);
  EXPECT_TRUE(CloseHandle(device));
  for (const char* name : {"ppp0", "gone"}) EXPECT_TRUE(DefineDosDeviceA(DDD_REMOVE_DEFINITION, name, nullptr));
}

class HardwareKeysTest : public ::testing::Test {
protected:
  static std::string Text(const std::u16string& inKey, const char16_t* inName, reg::REGSAM inView = 0) {
    char16_t buffer[512] = {};
    uint32_t size = sizeof buffer;
    const uint32_t flags = reg::RRF_RT_REG_SZ | (inView == reg::KEY_WOW64_32KEY ? reg::RRF_SUBKEY_WOW6432KEY : 0);
    if (reg::RegGetValue(reg::HKEY_LOCAL_MACHINE, inKey, inName, flags, nullptr, buffer, &size) != reg::ERROR_SUCCESS) {
      return "<missing>";
    }
    return reg::ToUtf8(buffer);
  }
  static bool Exists(const std::u16string& inKey) {
    reg::HKEY key = nullptr;
    if (reg::RegOpenKeyEx(reg::HKEY_LOCAL_MACHINE, inKey, 0, reg::KEY_READ, &key) != reg::ERROR_SUCCESS) return false;
    reg::RegCloseKey(key);
    return true;
  }
  static void Create(const std::u16string& inKey, const char16_t* inMarker = nullptr) {
    reg::HKEY key = nullptr;
    ASSERT_EQ(reg::RegCreateKeyEx(reg::HKEY_LOCAL_MACHINE, inKey, u"", 0, reg::KEY_ALL_ACCESS, &key, nullptr),
              reg::ERROR_SUCCESS);
    const DWORD one = 1;
    if (inMarker) reg::RegSetValueEx(key, inMarker, reg::REG_DWORD, &one, 4);
    reg::RegCloseKey(key);
  }

  vek::testing::ScopedMachineRoot mRoot;
  HardwareFixture mHardware;
};

TEST_F(HardwareKeysTest, NetworkCardsScsiMapAndUsbDevicesComeFromTheHardware) {
  const std::string card = mHardware.AddPciDevice("0000:00:1f.6", 0x8086, 0x15b8, 0x1028, 0x07a1, 0x10, "e1000e");
  mHardware.AddNetworkInterface("eth0", 2, 1, "00:1b:21:aa:bb:cc", card);
  mHardware.AddNetworkInterface("docker0", 4, 1, "02:42:00:00:00:01");
  mHardware.AddNetworkInterface("lo", 1, 772, "00:00:00:00:00:00");
  mHardware.AddScsiDevice(0, 0, 0, 0, 0, "ATA", "Samsung SSD 850", "2B6Q", "ahci");
  mHardware.AddScsiDevice(2, 0, 1, 0, 5, "HL-DT-ST", "DVDRAM GH24NSD1", "LG00", "ahci");
  mHardware.AddUsbDevice("1-2", 0x046d, 0x0825, "Webcam C270", "Logitech",
                         {{0, "uvcvideo"}, {1, "uvcvideo"}, {2, "snd-usb-audio"}});
  mHardware.AddUsbDevice("1-3", 0x046d, 0xc077, "USB Optical Mouse", "Logitech", {{0, "usbhid"}});

  const std::u16string cards = u"Software\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards";
  const std::u16string usb = u"SYSTEM\\CurrentControlSet\\Enum\\USB";
  Create(cards + u"\\7");
  Create(usb + u"\\VID_9999&PID_9999", u"VekHardwareScan");  // an earlier scan's
  Create(usb + u"\\VID_9999&PID_9999\\old");
  Create(usb + u"\\VID_1111&PID_2222\\kept");                       // someone else's

  ASSERT_EQ(WriteHardwareKeys(), 0u);
  for (const reg::REGSAM view : {reg::KEY_WOW64_64KEY, reg::KEY_WOW64_32KEY}) {
    EXPECT_EQ(Text(cards + u"\\2", u"ServiceName", view), "eth0");
    EXPECT_EQ(Text(cards + u"\\2", u"Description", view), "eth0 (e1000e)");
    EXPECT_EQ(Text(cards + u"\\4", u"ServiceName", view), "docker0");
    EXPECT_EQ(Text(cards + u"\\1", u"ServiceName", view), "<missing>");
  }
  EXPECT_FALSE(Exists(cards + u"\\7"));

  const std::u16string port0 = u"HARDWARE\\DEVICEMAP\\Scsi\\Scsi Port 0";
  const std::u16string port2 = u"HARDWARE\\DEVICEMAP\\Scsi\\Scsi Port 2";
  DWORD dma = 0;
  uint32_t size = 4;
  ASSERT_EQ(reg::RegGetValue(reg::HKEY_LOCAL_MACHINE, port0, u"DMAEnabled", reg::RRF_RT_REG_DWORD, nullptr, &dma, &size),
            reg::ERROR_SUCCESS);
  EXPECT_EQ(dma, 0xFFFFFFFFu);
  EXPECT_EQ(Text(port0, u"Driver"), "ahci");
  EXPECT_EQ(Text(port0 + u"\\Scsi Bus 0\\Target Id 0\\Logical Unit Id 0", u"Identifier"),
            "ATA     Samsung SSD 850 2B6Q");
  EXPECT_EQ(Text(port0 + u"\\Scsi Bus 0\\Target Id 0\\Logical Unit Id 0", u"Type"), "DiskPeripheral");
  EXPECT_EQ(Text(port2 + u"\\Scsi Bus 0\\Target Id 1\\Logical Unit Id 0", u"Type"), "CdRomPeripheral");
  EXPECT_FALSE(Exists(u"HARDWARE\\DEVICEMAP\\Scsi\\Scsi Port 1"));

  for (const char16_t* key : {u"\\VID_046D&PID_0825&MI_00", u"\\VID_046D&PID_0825&MI_01", u"\\VID_046D&PID_0825&MI_02",
                              u"\\VID_046D&PID_0825", u"\\VID_046D&PID_C077", u"\\VID_1111&PID_2222\\kept"}) {
    EXPECT_TRUE(Exists(usb + key)) << reg::ToUtf8(key);
  }
  EXPECT_FALSE(Exists(usb + u"\\VID_046D&PID_C077&MI_00"));  // not a composite device
  EXPECT_FALSE(Exists(usb + u"\\VID_9999&PID_9999"));
  EXPECT_EQ(Text(usb + u"\\VID_046D&PID_0825&MI_02\\1&2&2", u"Service"), "snd-usb-audio");

  // A device unplugged since: the next scan takes its keys away.
  vek::testing::HardwareFixture empty;
  ASSERT_EQ(WriteHardwareKeys(), 0u);
  EXPECT_FALSE(Exists(usb + u"\\VID_046D&PID_0825&MI_00"));
  EXPECT_FALSE(Exists(u"HARDWARE\\DEVICEMAP\\Scsi\\Scsi Port 0"));
  EXPECT_FALSE(Exists(cards + u"\\2"));
  EXPECT_TRUE(Exists(usb + u"\\VID_1111&PID_2222\\kept"));
}

}  // namespace
}  // namespace platform::sysinfo
