#include "platform/com/ComPtr.h"
#include "platform/registry/WideText.h"
#include "platform/wmi/Wbem.h"
#include "platform/wmi/Wql.h"
#include "tests/support/HardwareFixture.h"

#include <gtest/gtest.h>

#include <map>

namespace platform::wmi {
namespace {

using com::ComPtr;
using vek::testing::HardwareFixture;

TEST(Wql, TheSubsetParsesAndAnythingElseIsRefused) {
  WqlQuery query;
  ASSERT_TRUE(ParseWql("select Status, Name from Win32_PNPEntity where DeviceID like '%%SUBSYS_____1028%%' "
                       "OR DeviceID = \"a\\\\b\"",
                       query));
  EXPECT_EQ(query.mProperties, (std::vector<std::string>{"Status", "Name"}));
  EXPECT_EQ(query.mClass, "Win32_PNPEntity");
  ASSERT_EQ(query.mAnyOf.size(), 2u);
  EXPECT_TRUE(query.mAnyOf[0].mLike);
  EXPECT_EQ(query.mAnyOf[0].mText, "%%SUBSYS_____1028%%");
  EXPECT_FALSE(query.mAnyOf[1].mLike);
  EXPECT_EQ(query.mAnyOf[1].mText, "a\\b");
  ASSERT_TRUE(ParseWql("SELECT * FROM Win32_BIOS", query));
  EXPECT_TRUE(query.mProperties.empty());
  EXPECT_TRUE(query.mAnyOf.empty());

  for (const char* bad : {"", "SELECT FROM Win32_BIOS", "SELECT * Win32_BIOS", "SELECT * FROM", "SELECT * FROM a b",
                          "SELECT * FROM a WHERE", "SELECT * FROM a WHERE x LIKE 'y", "SELECT * FROM a WHERE x LIKE y",
                          "SELECT * FROM a WHERE x LIKE 'y' AND z = 'w'", "SELECT * FROM a WHERE x LIKE 'y' OR",
                          "SELECT a, FROM b", "SELECT * FROM from", "ASSOCIATORS OF {x}"}) {
    EXPECT_FALSE(ParseWql(bad, query)) << bad;
  }
}

TEST(Wql, LikeTakesPercentAndUnderscoreWithoutRegardToCase) {
  struct Case {
    const char* text;
    const char* pattern;
    bool matches;
  };
  const Case cases[] = {
      {"PCI\\VEN_8086&DEV_15B8&SUBSYS_07A11028&REV_10\\X", "%%SUBSYS_____1028%%", true},
      {"PCI\\VEN_8086&DEV_15B8&SUBSYS_07A1102A&REV_10\\X", "%%SUBSYS_____1028%%", false},
      {"PCI\\VEN_8086&DEV_15B8&SUBSYS_07A1103C", "%subsys_____103c", true},
      {"abc", "a_c", true},
      {"ac", "a_c", false},
      {"abc", "abc%", true},
      {"abc", "%", true},
      {"", "%", true},
      {"", "_", false},
      {"aXbXc", "a%b%c", true},
      {"aXbXd", "a%b%c", false},
      {"abc", "ab", false},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchWqlLike(c.text, c.pattern), c.matches) << c.text << " / " << c.pattern;
}

// A small machine: a Dell network card and a Logitech camera, two processor packages, one
// graphics card with three connectors.
class WmiTest : public ::testing::Test {
protected:
  void SetUp() override {
    RegisterWbemLocator();
    const std::string card = mHardware.AddPciDevice("0000:00:1f.6", 0x8086, 0x15b8, 0x1028, 0x07a1, 0x10, "e1000e");
    mHardware.AddNetworkInterface("eth0", 2, 1, "00:1b:21:aa:bb:cc", card);
    mHardware.AddNetworkInterface("lo", 1, 772, "00:00:00:00:00:00");
    mHardware.AddUsbDevice("1-2", 0x046d, 0x0825, "Webcam C270", "Logitech", {{0, "uvcvideo"}, {2, "snd-usb-audio"}});
    mHardware.Write("/sys/class/dmi/id/bios_vendor", "LENOVO\n");
    mHardware.Write("/sys/class/dmi/id/bios_version", "N1EET85W (1.58 )\n");
    mHardware.Write("/sys/class/dmi/id/bios_date", "03/05/2024\n");
    mHardware.Write("/sys/class/dmi/id/sys_vendor", "LENOVO\n");
    mHardware.Write("/sys/class/dmi/id/product_name", "20FAS0BN00\n");
    mHardware.Write("/proc/sys/kernel/hostname", "myhost.example.org\n");
    mHardware.Write("/proc/sys/kernel/osrelease", "6.1.0-18-amd64\n");
    mHardware.Write("/proc/sys/kernel/arch", "x86_64\n");
    mHardware.Write("/proc/meminfo", "MemTotal:       16303888 kB\nMemFree:  100 kB\nMemAvailable:   8000000 kB\n");
    std::string cpuinfo;
    for (int cpu = 0; cpu < 4; ++cpu) {
      cpuinfo += "processor\t: " + std::to_string(cpu) + "\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Xeon(R) "
                 "CPU E5-2630 v4 @ 2.20GHz\ncpu MHz\t\t: 2199.998\nphysical id\t: " + std::to_string(cpu / 2) +
                 "\nsiblings\t: 2\ncpu cores\t: 1\n\n";
    }
    mHardware.Write("/proc/cpuinfo", cpuinfo);
    mHardware.Write("/etc/os-release",
                    "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n");
    const std::string gpu = mHardware.AddPciDevice("0000:00:02.0", 0x8086, 0x1916, 0x17aa, 0x2233, 0x07, "i915");
    mHardware.Link("/sys/class/drm/card0/device", gpu);
    mHardware.AddConnector("card0", "HDMI-A-1", true, true, vek::testing::MakeEdid("GSM", 0x5B08, "LG ULTRAWIDE"),
                           "2560x1080\n1920x1080\n");
    mHardware.AddConnector("card0", "DP-1", false, false, {});
    mHardware.AddConnector("card0", "eDP-1", true, false, {});
  }

  ComPtr<IWbemServices> Connect(const char16_t* inNamespace) {
    ComPtr<IWbemLocator> locator;
    EXPECT_EQ(com::CoCreateInstance(CLSID_WbemLocator, nullptr, com::CLSCTX_ALL, IID_IWbemLocator,
                                    reinterpret_cast<void**>(locator.ReleaseAndGetAddressOf())),
              com::S_OK);
    ComPtr<IWbemServices> services;
    if (locator) {
      EXPECT_EQ(locator->ConnectServer(inNamespace, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                       services.ReleaseAndGetAddressOf()),
                WBEM_S_NO_ERROR);
    }
    return services;
  }

  using Object = std::map<std::string, std::string>;

  // Every property as text ("<null>" for null), by the object's own enumeration.
  static Object Read(IWbemClassObject* inObject, LONG inFlags = WBEM_FLAG_NONSYSTEM_ONLY) {
    Object object;
    EXPECT_EQ(inObject->BeginEnumeration(inFlags), WBEM_S_NO_ERROR);
    BSTR name = nullptr;
    VARIANT value;
    while (inObject->Next(0, &name, &value, nullptr, nullptr) == WBEM_S_NO_ERROR) {
      std::string text = "<null>";
      if (value.vt == com::VT_BSTR) text = registry::ToUtf8(value.bstrVal);
      if (value.vt == com::VT_I4) text = std::to_string(value.lVal);
      if (value.vt == com::VT_BOOL) text = value.boolVal ? "true" : "false";
      object[registry::ToUtf8(name)] = text;
      com::SysFreeString(name);
      com::VariantClear(&value);
    }
    inObject->EndEnumeration();
    return object;
  }

  static std::vector<Object> ReadAll(IEnumWbemClassObject* inObjects) {
    std::vector<Object> objects;
    for (;;) {
      IWbemClassObject* object = nullptr;
      ULONG returned = 0;
      const HRESULT result = inObjects->Next(WBEM_INFINITE, 1, &object, &returned);
      if (returned == 0) {
        EXPECT_EQ(result, WBEM_S_FALSE);
        break;
      }
      objects.push_back(Read(object));
      object->Release();
    }
    return objects;
  }

  std::vector<Object> Instances(const char16_t* inNamespace, const char16_t* inClass) {
    ComPtr<IWbemServices> services = Connect(inNamespace);
    ComPtr<IEnumWbemClassObject> objects;
    if (!services || services->CreateInstanceEnum(inClass, WBEM_FLAG_FORWARD_ONLY, nullptr,
                                                  objects.ReleaseAndGetAddressOf()) != WBEM_S_NO_ERROR) {
      ADD_FAILURE() << "no instances";
      return {};
    }
    return ReadAll(objects.Get());
  }

  HardwareFixture mHardware;
};

TEST_F(WmiTest, ClassesCarryTheWindowsPropertiesOfTheMachine) {
  const std::vector<Object> bios = Instances(u"\\\\.\\root\\CIMV2", u"Win32_BIOS");
  ASSERT_EQ(bios.size(), 1u);
  EXPECT_EQ(bios[0].at("Manufacturer"), "LENOVO");
  EXPECT_EQ(bios[0].at("ReleaseDate"), "20240305000000.000000+000");
  EXPECT_EQ(bios[0].at("Version"), "LENOVO - N1EET85W (1.58 )");
  EXPECT_EQ(bios[0].at("SerialNumber"), "<null>");  // only root may read it
  EXPECT_EQ(bios[0].count("__CLASS"), 0u);

  const std::vector<Object> system = Instances(u"root\\cimv2", u"WIN32_COMPUTERSYSTEM");
  ASSERT_EQ(system.size(), 1u);
  EXPECT_EQ(system[0].at("Name"), "MYHOST");
  EXPECT_EQ(system[0].at("Model"), "20FAS0BN00");
  EXPECT_EQ(system[0].at("TotalPhysicalMemory"), "16695181312");  // 16303888 kB
  EXPECT_EQ(system[0].at("NumberOfProcessors"), "2");
  EXPECT_EQ(system[0].at("NumberOfLogicalProcessors"), "4");
  EXPECT_EQ(system[0].at("SystemType"), "x64-based PC");

  const std::vector<Object> processors = Instances(u"\\\\localhost\\root\\CIMV2", u"Win32_Processor");
  ASSERT_EQ(processors.size(), 2u);
  EXPECT_EQ(processors[1].at("DeviceID"), "CPU1");
  EXPECT_EQ(processors[1].at("Name"), "Intel(R) Xeon(R) CPU E5-2630 v4 @ 2.20GHz");
  EXPECT_EQ(processors[1].at("NumberOfCores"), "1");
  EXPECT_EQ(processors[1].at("NumberOfLogicalProcessors"), "2");
  EXPECT_EQ(processors[1].at("MaxClockSpeed"), "2200");

  const std::vector<Object> os = Instances(u"root\\CIMV2", u"Win32_OperatingSystem");
  ASSERT_EQ(os.size(), 1u);
  EXPECT_EQ(os[0].at("Caption"), "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(os[0].at("Version"), "6.1.0-18-amd64");
  EXPECT_EQ(os[0].at("BuildNumber"), "12");
  EXPECT_EQ(os[0].at("OSArchitecture"), "64-bit");
  EXPECT_EQ(os[0].at("TotalVisibleMemorySize"), "16303888");

  const std::vector<Object> adapters = Instances(u"root\\CIMV2", u"Win32_NetworkAdapter");
  ASSERT_EQ(adapters.size(), 1u);  // no loopback
  EXPECT_EQ(adapters[0].at("MACAddress"), "00:1B:21:AA:BB:CC");
  EXPECT_EQ(adapters[0].at("NetConnectionID"), "eth0");
  EXPECT_EQ(adapters[0].at("AdapterType"), "Ethernet 802.3");
  EXPECT_EQ(adapters[0].at("PNPDeviceID"), "PCI\\VEN_8086&DEV_15B8&SUBSYS_07A11028&REV_10\\0000&00&1F&6");
  EXPECT_EQ(adapters[0].at("ServiceName"), "e1000e");

  const std::vector<Object> video = Instances(u"root\\CIMV2", u"Win32_VideoController");
  ASSERT_EQ(video.size(), 1u);
  EXPECT_EQ(video[0].at("InstalledDisplayDrivers"), "i915");
  EXPECT_EQ(video[0].at("CurrentHorizontalResolution"), "2560");
  EXPECT_EQ(video[0].at("PNPDeviceID"), "PCI\\VEN_8086&DEV_1916&SUBSYS_223317AA&REV_07\\0000&00&02&0");

  // The camera is a composite device: a node for it and one per interface.
  std::vector<std::string> ids;
  for (const Object& entity : Instances(u"root\\CIMV2", u"Win32_PNPEntity")) ids.push_back(entity.at("DeviceID"));
  EXPECT_EQ(ids, (std::vector<std::string>{"PCI\\VEN_8086&DEV_1916&SUBSYS_223317AA&REV_07\\0000&00&02&0",
                                           "PCI\\VEN_8086&DEV_15B8&SUBSYS_07A11028&REV_10\\0000&00&1F&6",
                                           "USB\\VID_046D&PID_0825\\1&2", "USB\\VID_046D&PID_0825&MI_00\\1&2&0",
                                           "USB\\VID_046D&PID_0825&MI_02\\1&2&2"}));
}

TEST_F(WmiTest, MonitorConnectionsAreTheConnectedConnectors) {
  const std::vector<Object> connections = Instances(u"\\\\.\\root\\WMI", u"WmiMonitorConnectionParams");
  ASSERT_EQ(connections.size(), 2u);
  EXPECT_EQ(connections[0].at("InstanceName"), "DISPLAY\\GSM5B08\\CARD0&HDMI-A-1_0");
  EXPECT_EQ(connections[0].at("VideoOutputTechnology"), "5");
  EXPECT_EQ(connections[0].at("Active"), "true");
  EXPECT_EQ(connections[1].at("InstanceName"), "DISPLAY\\Default_Monitor\\CARD0&EDP-1_0");
  EXPECT_EQ(connections[1].at("VideoOutputTechnology"), "11");
  EXPECT_EQ(connections[1].at("Active"), "false");
}

TEST_F(WmiTest, ThePnpSubsystemQueryCountsTheVendorsDevices) {
  ComPtr<IWbemServices> services = Connect(u"\\\\.\\root\\cimv2");
  ASSERT_TRUE(services);
  auto count = [&](const std::string& inPatterns) -> int {
    ComPtr<IEnumWbemClassObject> objects;
    const std::u16string query = registry::ToUtf16(inPatterns);
    if (services->ExecQuery(u"WQL", query.c_str(), WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr,
                            objects.ReleaseAndGetAddressOf()) != WBEM_S_NO_ERROR) {
      return -1;
    }
    const std::vector<Object> found = ReadAll(objects.Get());
    for (const Object& object : found) {
      EXPECT_EQ(object, (Object{{"Status", "OK"}}));  // only what was selected
    }
    return static_cast<int>(found.size());
  };
  const std::string head = "SELECT Status FROM Win32_PNPEntity WHERE DeviceID LIKE '%%SUBSYS_";
  EXPECT_EQ(count(head + "____1028%%'"), 1);
  EXPECT_EQ(count(head + "____103C%%'"), 0);
  EXPECT_EQ(count(head + "____103C%%' OR DeviceID LIKE '%%SUBSYS_____17aa%%'"), 1);
  EXPECT_EQ(count("SELECT Status FROM Win32_PNPEntity WHERE DeviceID LIKE '%%VID_046D%%'"), 3);
  EXPECT_EQ(count("SELECT Nothing FROM Win32_PNPEntity"), -1);
  EXPECT_EQ(count("SELECT * FROM Win32_PNPEntity WHERE Nothing = 'x'"), -1);

  ComPtr<IEnumWbemClassObject> objects;
  EXPECT_EQ(services->ExecQuery(u"SQL", u"SELECT * FROM Win32_BIOS", 0, nullptr, objects.ReleaseAndGetAddressOf()),
            WBEM_E_INVALID_QUERY_TYPE);
  EXPECT_EQ(services->ExecQuery(u"WQL", u"SELECT * FROM Win32_Nothing", 0, nullptr, objects.ReleaseAndGetAddressOf()),
            WBEM_E_INVALID_CLASS);
  EXPECT_EQ(services->ExecQuery(u"WQL", u"SELECT * Win32_BIOS", 0, nullptr, objects.ReleaseAndGetAddressOf()),
            WBEM_E_INVALID_QUERY);
}

TEST_F(WmiTest, ObjectPathsClassesAndNamespacesThatDoNotExist) {
  ComPtr<IWbemServices> services = Connect(u"root\\CIMV2");
  ASSERT_TRUE(services);
  ComPtr<IWbemClassObject> object;
  ASSERT_EQ(services->GetObject(u"Win32_PNPEntity.DeviceID=\"USB\\\\VID_046D&PID_0825&MI_02\\\\1&2&2\"", 0, nullptr,
                                object.ReleaseAndGetAddressOf(), nullptr),
            WBEM_S_NO_ERROR);
  EXPECT_EQ(Read(object.Get()).at("Service"), "snd-usb-audio");
  const Object system = Read(object.Get(), WBEM_FLAG_SYSTEM_ONLY);
  EXPECT_EQ(system.at("__CLASS"), "Win32_PNPEntity");
  EXPECT_EQ(system.at("__RELPATH"), "Win32_PNPEntity.DeviceID=\"USB\\\\VID_046D&PID_0825&MI_02\\\\1&2&2\"");
  EXPECT_EQ(system.count("Service"), 0u);
  VARIANT value;
  EXPECT_EQ(object->Get(u"service", 0, &value, nullptr, nullptr), WBEM_S_NO_ERROR);
  com::VariantClear(&value);
  EXPECT_EQ(object->Get(u"Nothing", 0, &value, nullptr, nullptr), WBEM_E_NOT_FOUND);

  EXPECT_EQ(services->GetObject(u"\\\\.\\root\\cimv2:Win32_NetworkAdapter.DeviceID=\"0\"", 0, nullptr,
                                object.ReleaseAndGetAddressOf(), nullptr),
            WBEM_S_NO_ERROR);
  EXPECT_EQ(services->GetObject(u"Win32_NetworkAdapter.DeviceID=\"7\"", 0, nullptr, object.ReleaseAndGetAddressOf(),
                                nullptr),
            WBEM_E_NOT_FOUND);
  EXPECT_EQ(services->GetObject(u"Win32_NetworkAdapter.Name=\"eth0\"", 0, nullptr, object.ReleaseAndGetAddressOf(),
                                nullptr),
            WBEM_E_INVALID_OBJECT_PATH);
  EXPECT_EQ(services->GetObject(u"Win32_Nothing.DeviceID=\"0\"", 0, nullptr, object.ReleaseAndGetAddressOf(), nullptr),
            WBEM_E_INVALID_CLASS);
  EXPECT_EQ(services->GetObject(u"Win32_BIOS", 0, nullptr, object.ReleaseAndGetAddressOf(), nullptr),
            WBEM_E_INVALID_OBJECT_PATH);

  ComPtr<IEnumWbemClassObject> objects;
  EXPECT_EQ(services->CreateInstanceEnum(u"WmiMonitorConnectionParams", 0, nullptr, objects.ReleaseAndGetAddressOf()),
            WBEM_E_INVALID_CLASS);

  ComPtr<IWbemLocator> locator;
  ASSERT_EQ(com::CoCreateInstance(CLSID_WbemLocator, nullptr, com::CLSCTX_ALL, IID_IWbemLocator,
                                  reinterpret_cast<void**>(locator.ReleaseAndGetAddressOf())),
            com::S_OK);
  ComPtr<IWbemServices> other;
  EXPECT_EQ(locator->ConnectServer(u"root\\default", nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                   other.ReleaseAndGetAddressOf()),
            WBEM_E_INVALID_NAMESPACE);
  EXPECT_EQ(locator->ConnectServer(u"\\\\elsewhere\\root\\cimv2", nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                   other.ReleaseAndGetAddressOf()),
            WBEM_E_INVALID_NAMESPACE);
  EXPECT_EQ(CoSetProxyBlanket(nullptr, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                              RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE),
            com::E_INVALIDARG);
}

}  // namespace
}  // namespace platform::wmi
