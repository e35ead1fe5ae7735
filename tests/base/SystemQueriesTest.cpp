#include "vek/SystemQueries.h"
#include "vek/Registry.h"

#include "platform/registry/Registry.h"
#include "platform/sysinfo/HardwareKeys.h"
#include "tests/support/HardwareFixture.h"
#include "tests/support/ScopedMachineRoot.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace vek {
namespace {

using testing::HardwareFixture;
namespace reg = platform::registry;

TEST(VideoOutputTechnologyName, NamesTheTableAndAQuestionMarkForTheRest) {
  const std::pair<int64_t, const char*> cases[] = {
      {-2, "Uninitialized"}, {-1, "Other"}, {0, "HD15"}, {1, "S-Video"}, {2, "Composite Video"},
      {3, "Component Video"}, {4, "DVI"}, {5, "HDMI"}, {6, "LVDS"}, {7, "?"}, {8, "D-Jpn"}, {9, "SDI"},
      {10, "DisplayPort External"}, {11, "DisplayPort Embedded"}, {12, "UDI External"}, {13, "UDI Embedded"},
      {14, "SDTV Dongle"}, {15, "Miracast"}, {16, "?"}, {-3, "?"}, {0x80000000ll, "Internal"}, {0x80000001ll, "?"}};
  for (const auto& [value, name] : cases) EXPECT_STREQ(VideoOutputTechnologyName(value), name) << value;
}

// The same small machine as the WMI layer's tests: a network card, a camera, two connectors.
class SystemQueriesTest : public ::testing::Test {
protected:
  void SetUp() override {
    const std::string card = mHardware.AddPciDevice("0000:00:1f.6", 0x8086, 0x15b8, 0x1028, 0x07a1, 0x10, "e1000e");
    mHardware.AddNetworkInterface("eth0", 2, 1, "00:1b:21:aa:bb:cc", card);
    mHardware.AddNetworkInterface("ppp0", 5, 512, "");
    mHardware.Write("/sys/class/dmi/id/bios_vendor", "LENOVO\n");
    mHardware.Write("/sys/class/dmi/id/bios_version", "N1EET85W\n");
    mHardware.AddConnector("card0", "HDMI-A-1", true, true, testing::MakeEdid("GSM", 0x5B08, ""));
    mHardware.AddConnector("card0", "eDP-1", true, true, {});
    mHardware.AddConnector("card0", "VGA-1", false, false, {});
  }

  testing::ScopedMachineRoot mRoot;
  HardwareFixture mHardware;
};

TEST_F(SystemQueriesTest, AClassGivesAnArrayOfMapsAndAPathOneMap) {
  const Variant adapters = WmiQueryCimV2(MBString("Win32_NetworkAdapter"));
  ASSERT_EQ(adapters.GetType(), Variant::kArray);
  ASSERT_EQ(adapters.GetCount(), 2);  // eth0 and ppp0
  EXPECT_EQ(adapters[0]["MACAddress"], "00:1B:21:AA:BB:CC");
  EXPECT_EQ(adapters[0]["Index"].AsInt(-1), 0);
  EXPECT_TRUE(adapters[0]["PhysicalAdapter"].AsBool());
  EXPECT_EQ(adapters[0].Find("__CLASS"), nullptr);  // system properties stay out
  EXPECT_TRUE(adapters[1]["MACAddress"].IsNull());

  const Variant bios = WmiQueryCimV2(MBString("Win32_BIOS.Name=\"N1EET85W\""));
  ASSERT_EQ(bios.GetType(), Variant::kStringMap);
  EXPECT_EQ(bios["Manufacturer"], "LENOVO");
  // A second namespace opened in the same process, and the first one again from the table.
  EXPECT_EQ(WmiQuery(MBString("\\\\.\\root\\WMI"), MBString("WmiMonitorConnectionParams")).GetCount(), 2);
  EXPECT_EQ(WmiQueryCimV2(MBString("Win32_BIOS"))[0]["Manufacturer"], "LENOVO");

  const Variant missingObject = WmiQueryCimV2(MBString("Win32_BIOS.Name=\"other\""));
  EXPECT_EQ(missingObject.GetType(), Variant::kStringMap);
  EXPECT_EQ(missingObject.GetCount(), 0);
  for (const Variant& empty : {WmiQueryCimV2(MBString("Win32_Nothing")), WmiQueryCimV2(MBString("")),
                               WmiQuery(MBString("\\\\.\\root\\nothing"), MBString("Win32_BIOS"))}) {
    EXPECT_EQ(empty.GetType(), Variant::kArray);
    EXPECT_EQ(empty.GetCount(), 0);
  }
}

TEST_F(SystemQueriesTest, MonitorConnectionsAreNamed) {
  const Variant connections = QueryMonitorConnections();
  ASSERT_EQ(connections.GetCount(), 2);
  EXPECT_EQ(connections[0]["InstanceName"], "DISPLAY\\GSM5B08\\CARD0&HDMI-A-1_0");
  EXPECT_EQ(connections[0]["VideoOutputTechnologyStr"], "HDMI");
  EXPECT_EQ(connections[1]["VideoOutputTechnologyStr"], "DisplayPort Embedded");
}

TEST_F(SystemQueriesTest, NetworkCardsAndTheirPermanentAddresses) {
  ASSERT_EQ(platform::sysinfo::WriteHardwareKeys(), 0u);
  // A card the scan does not list itself: a dial-up link, not 802.3.
  ASSERT_TRUE(RegistryWriteString(1, MBString("Software\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards\\9\\ServiceName"),
                                  MBString("ppp0")));
  std::vector<std::string> names{"first"};
  GetNetworkAdapters(names);
  EXPECT_EQ(names, (std::vector<std::string>{"first", "eth0", "ppp0"}));

  ByteBuffer address;
  ASSERT_TRUE(GetNetworkAdapterInfo("eth0", address));
  ASSERT_EQ(address.GetSize(), 6u);
  const uint8_t mac[6] = {0x00, 0x1b, 0x21, 0xaa, 0xbb, 0xcc};
  EXPECT_TRUE(std::equal(mac, mac + 6, address.GetData()));

  ByteBuffer untouched;
  untouched.Append(reinterpret_cast<const uint8_t*>("abc"), 3);
  EXPECT_TRUE(GetNetworkAdapterInfo("ppp0", untouched));
  EXPECT_EQ(untouched.GetSize(), 3u);
  // An adapter without a device opens nothing: no answer, and no error either.
  EXPECT_TRUE(GetNetworkAdapterInfo("gone0", untouched));
  EXPECT_EQ(untouched.GetSize(), 3u);

  uint8_t answer[4] = {};
  uint32_t count = 99;
  EXPECT_EQ(QueryAdapterOid("eth0", OID_802_3_PERMANENT_ADDRESS, answer, sizeof answer, count), 0u);
  EXPECT_EQ(count, 0u);  // too small a buffer is a failed control call, not an error
  EXPECT_EQ(QueryAdapterOid("eth0", OID_GEN_MEDIA_IN_USE, answer, sizeof answer, count), 0u);
  EXPECT_EQ(count, 4u);
}

}  // namespace
}  // namespace vek
